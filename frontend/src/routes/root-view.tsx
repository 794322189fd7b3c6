import { QueryClientProvider } from "@tanstack/react-query";
import { Outlet, useRouteContext } from "@tanstack/react-router";
import { Toaster } from "@/components/ui/sonner";
import { BridgeScriptLoader } from "@/lib/bridge/bridge";

/** Around every screen: the query cache, the bridge-script loader and the notifications area. */
export function RootView() {
  const { queryClient } = useRouteContext({ from: "__root__" });
  return (
    <QueryClientProvider client={queryClient}>
      <BridgeScriptLoader />
      <Outlet />
      <Toaster />
    </QueryClientProvider>
  );
}

export function NotFound() {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-2 bg-canvas p-8">
      <h1 className="text-display-md text-ink">404</h1>
      <p className="text-body-md text-ink-mute">The requested page could not be found.</p>
    </main>
  );
}
