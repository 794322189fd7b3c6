import { Outlet } from "@tanstack/react-router";

// Placeholder until the dashboard frame lands.
export function DashboardFrame() {
  return (
    <div className="min-h-screen bg-canvas-soft">
      <Outlet />
    </div>
  );
}
