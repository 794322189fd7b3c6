import type { QueryClient } from "@tanstack/react-query";
import {
  type RouterHistory,
  createRootRouteWithContext,
  createRoute,
  createRouter,
  lazyRouteComponent,
  redirect,
} from "@tanstack/react-router";
import { queryClient } from "@/lib/query-client";
import { checkSession } from "@/lib/session/session";
import { NotFound, RootView, RouteError } from "@/routes/root-view";

export interface RouterContext {
  queryClient: QueryClient;
}

export const rootRoute = createRootRouteWithContext<RouterContext>()({
  component: RootView,
  notFoundComponent: NotFound,
});

// Every start shows the sign-in screen, whether or not a token is stored.
export const IndexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/",
  beforeLoad: () => {
    throw redirect({ to: "/login", replace: true });
  },
});

export const LoginIndexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/login",
  component: lazyRouteComponent(() => import("@/features/login/login-screen"), "LoginScreen"),
});

/**
 * Runs before the dashboard or any of its screens is entered or preloaded. A session check that
 * cannot reach the service throws, and the router shows the error view with its "Try again".
 */
export async function dashboardGuard(): Promise<void> {
  const { user, error } = await checkSession();
  if (error || !user) throw redirect({ to: "/login", replace: true });
}

export const DashboardRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/dashboard",
  beforeLoad: dashboardGuard,
  component: lazyRouteComponent(
    () => import("@/features/dashboard/dashboard-frame"),
    "DashboardFrame",
  ),
});

export const DashboardIndexRoute = createRoute({
  getParentRoute: () => DashboardRoute,
  path: "/",
  component: lazyRouteComponent(
    () => import("@/features/dashboard/dashboard-home"),
    "DashboardHome",
  ),
});

export const DashboardWebsitesIndexRoute = createRoute({
  getParentRoute: () => DashboardRoute,
  path: "/websites",
  component: lazyRouteComponent(
    () => import("@/features/block-lists/websites-screen"),
    "WebsitesScreen",
  ),
});

export const DashboardSoftwareIndexRoute = createRoute({
  getParentRoute: () => DashboardRoute,
  path: "/software",
  component: lazyRouteComponent(
    () => import("@/features/block-lists/software-screen"),
    "SoftwareScreen",
  ),
});

export const routeTree = rootRoute.addChildren([
  IndexRoute,
  LoginIndexRoute,
  DashboardRoute.addChildren([
    DashboardIndexRoute,
    DashboardWebsitesIndexRoute,
    DashboardSoftwareIndexRoute,
  ]),
]);

export function createAppRouter(options: { client?: QueryClient; history?: RouterHistory } = {}) {
  return createRouter({
    routeTree,
    history: options.history,
    context: { queryClient: options.client ?? queryClient },
    scrollRestoration: true,
    defaultPreload: "intent",
    defaultPreloadDelay: 50,
    defaultPreloadStaleTime: 0,
    defaultErrorComponent: RouteError,
  });
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
