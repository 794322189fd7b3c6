import { Slot } from "@radix-ui/react-slot";
import { PanelLeftIcon } from "lucide-react";
import * as React from "react";
import { cn } from "@/lib/utils";
import { Button } from "./button";
import { Sheet, SheetContent, SheetDescription, SheetTitle } from "./sheet";

// Below the md breakpoint the sidebar becomes a sheet that slides in from the left.
const narrowQuery = "(max-width: 767px)";

function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = React.useState(
    () => typeof window !== "undefined" && !!window.matchMedia?.(narrowQuery).matches,
  );
  React.useEffect(() => {
    const query = window.matchMedia?.(narrowQuery);
    if (!query) return;
    const update = () => setNarrow(query.matches);
    update();
    query.addEventListener("change", update);
    return () => query.removeEventListener("change", update);
  }, []);
  return narrow;
}

interface SidebarState {
  narrow: boolean;
  open: boolean;
  setOpen: (open: boolean) => void;
  toggle: () => void;
}

const SidebarContext = React.createContext<SidebarState | null>(null);

export function useSidebar(): SidebarState {
  const state = React.useContext(SidebarContext);
  if (!state) throw new Error("useSidebar needs a SidebarProvider around it");
  return state;
}

export function SidebarProvider({ className, children, ...props }: React.ComponentProps<"div">) {
  const narrow = useNarrowWindow();
  const [open, setOpen] = React.useState(false);
  const state = React.useMemo<SidebarState>(
    () => ({ narrow, open, setOpen, toggle: () => setOpen((value) => !value) }),
    [narrow, open],
  );
  return (
    <SidebarContext.Provider value={state}>
      <div
        data-slot="sidebar-wrapper"
        className={cn("flex min-h-screen w-full bg-canvas-soft", className)}
        {...props}
      >
        {children}
      </div>
    </SidebarContext.Provider>
  );
}

export function Sidebar({ className, children, ...props }: React.ComponentProps<"aside">) {
  const { narrow, open, setOpen } = useSidebar();
  const panel = cn("flex h-full w-64 flex-col bg-sidebar text-sidebar-foreground", className);
  if (narrow) {
    return (
      <Sheet open={open} onOpenChange={setOpen}>
        <SheetContent data-slot="sidebar" className={cn(panel, "p-0 [&>button]:text-white")}>
          <SheetTitle className="sr-only">Navigation</SheetTitle>
          <SheetDescription className="sr-only">The dashboard's sections.</SheetDescription>
          {children}
        </SheetContent>
      </Sheet>
    );
  }
  return (
    <aside data-slot="sidebar" className={cn(panel, "sticky top-0 h-screen shrink-0")} {...props}>
      {children}
    </aside>
  );
}

export function SidebarTrigger({ className, ...props }: React.ComponentProps<typeof Button>) {
  const { toggle } = useSidebar();
  return (
    <Button
      data-slot="sidebar-trigger"
      variant="ghost"
      size="icon-sm"
      className={cn("md:hidden", className)}
      onClick={toggle}
      aria-label="Toggle sidebar"
      {...props}
    >
      <PanelLeftIcon />
    </Button>
  );
}

export function SidebarInset({ className, ...props }: React.ComponentProps<"main">) {
  return (
    <main
      data-slot="sidebar-inset"
      className={cn("flex min-w-0 flex-1 flex-col bg-canvas-soft", className)}
      {...props}
    />
  );
}

export function SidebarHeader({ className, ...props }: React.ComponentProps<"div">) {
  return (
    <div
      data-slot="sidebar-header"
      className={cn("flex flex-col gap-2 border-b border-sidebar-border p-4", className)}
      {...props}
    />
  );
}

export function SidebarContent({ className, ...props }: React.ComponentProps<"div">) {
  return (
    <div
      data-slot="sidebar-content"
      className={cn("flex min-h-0 flex-1 flex-col gap-2 overflow-auto p-2", className)}
      {...props}
    />
  );
}

export function SidebarFooter({ className, ...props }: React.ComponentProps<"div">) {
  return (
    <div
      data-slot="sidebar-footer"
      className={cn("flex flex-col gap-2 p-2", className)}
      {...props}
    />
  );
}

export function SidebarGroup({ className, ...props }: React.ComponentProps<"div">) {
  return (
    <div
      data-slot="sidebar-group"
      className={cn("flex flex-col gap-1 p-2", className)}
      {...props}
    />
  );
}

export function SidebarGroupLabel({ className, ...props }: React.ComponentProps<"div">) {
  return (
    <div
      data-slot="sidebar-group-label"
      className={cn("px-2 py-1 text-micro-cap uppercase text-sidebar-foreground/70", className)}
      {...props}
    />
  );
}

export function SidebarMenu({ className, ...props }: React.ComponentProps<"ul">) {
  return (
    <ul data-slot="sidebar-menu" className={cn("flex flex-col gap-1", className)} {...props} />
  );
}

export function SidebarMenuItem({ className, ...props }: React.ComponentProps<"li">) {
  return <li data-slot="sidebar-menu-item" className={cn("relative", className)} {...props} />;
}

export function SidebarMenuButton({
  asChild = false,
  isActive = false,
  className,
  ...props
}: React.ComponentProps<"button"> & { asChild?: boolean; isActive?: boolean }) {
  const Component = asChild ? Slot : "button";
  return (
    <Component
      data-slot="sidebar-menu-button"
      data-active={isActive}
      className={cn(
        "flex h-9 w-full items-center gap-2 rounded-md px-2 text-left text-sm text-sidebar-foreground outline-none transition-colors hover:bg-sidebar-accent hover:text-sidebar-accent-foreground focus-visible:ring-2 focus-visible:ring-sidebar-ring data-[active=true]:bg-sidebar-accent data-[active=true]:font-medium [&_svg]:size-4 [&_svg]:shrink-0",
        className,
      )}
      {...props}
    />
  );
}
