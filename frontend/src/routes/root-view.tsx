import { QueryClientProvider } from "@tanstack/react-query";
import {
  type ErrorComponentProps,
  Link,
  Outlet,
  useRouteContext,
  useRouter,
} from "@tanstack/react-router";
import { useState } from "react";
import { ProductLogo } from "@/components/brand/product-logo";
import { Button } from "@/components/ui/button";
import { Toaster } from "@/components/ui/sonner";
import { formatApiError } from "@/lib/error-text";
import { BlockListPoller } from "@/lib/block-lists/block-list-poller";
import { BridgeScriptLoader } from "@/lib/bridge/bridge";
import { isServiceRequestError } from "@/lib/service-client";

/**
 * Around every screen: the query cache, the bridge-script loader, the lists' background loads and
 * the notifications area.
 */
export function RootView() {
  const { queryClient } = useRouteContext({ from: "__root__" });
  return (
    <QueryClientProvider client={queryClient}>
      <BridgeScriptLoader />
      <BlockListPoller />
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

/**
 * Shown in place of a screen that could not be opened, most often because the account service
 * did not answer the session check. "Try again" runs the navigation again, guard included.
 */
export function RouteError({ error }: ErrorComponentProps) {
  const router = useRouter();
  const [trying, setTrying] = useState(false);
  const unreachable = isServiceRequestError(error) && !error.answer;
  const retry = async () => {
    setTrying(true);
    try {
      await router.invalidate();
    } finally {
      setTrying(false);
    }
  };
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-6 bg-canvas p-8 text-center">
      <ProductLogo tone="light" />
      <div className="flex max-w-md flex-col gap-2">
        <h1 className="text-heading-lg text-ink">
          {unreachable ? "Cannot reach your account" : "This screen could not be opened"}
        </h1>
        <p className="text-body-md text-ink-mute">
          {unreachable
            ? "The account service did not answer. Blocks already in place keep running on this computer. Check that the service is running, then try again."
            : formatApiError(error, "Something went wrong while opening this screen.")}
        </p>
      </div>
      <div className="flex flex-col items-center gap-2">
        <Button disabled={trying} onClick={() => void retry()}>
          {trying ? "Trying again…" : "Try again"}
        </Button>
        <Button variant="link" asChild>
          <Link to="/login">Back to sign in</Link>
        </Button>
      </div>
    </main>
  );
}
