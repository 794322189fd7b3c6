// Placeholder until the dashboard home lands.
export function DashboardHome() {
  return <h1 className="text-display-md text-ink">Dashboard</h1>;
}
