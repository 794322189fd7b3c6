import { useQueryClient } from "@tanstack/react-query";
import { Link, Outlet, useNavigate, useRouterState } from "@tanstack/react-router";
import {
  ChevronsUpDownIcon,
  GlobeIcon,
  LogOutIcon,
  type LucideIcon,
  MenuIcon,
  MonitorIcon,
  UserIcon,
} from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { ProductLogo } from "@/components/brand/product-logo";
import { Avatar, AvatarFallback, AvatarImage } from "@/components/ui/avatar";
import { Button } from "@/components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { Sheet, SheetContent, SheetDescription, SheetTitle } from "@/components/ui/sheet";
import {
  SidebarContent,
  SidebarFooter,
  SidebarGroup,
  SidebarGroupLabel,
  SidebarHeader,
  SidebarMenu,
  SidebarMenuButton,
  SidebarMenuItem,
} from "@/components/ui/sidebar";
import { BlockListSyncKeeper } from "@/lib/block-lists/block-list-sync-keeper";
import { blockKinds } from "@/lib/block-lists/block-lists";
import { type SessionUser, signOutAndClear, useCurrentSession } from "@/lib/session/session";
import { cn } from "@/lib/utils";
import { avatarImage } from "./avatar-image";
import { ProfileDialog } from "./profile-dialog";
import { initialsOf } from "./profile-rules";

// Below 768 px the sidebar leaves the page and opens as a sheet over it.
const narrowQuery = "(max-width: 767px)";

function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = useState(() => !!window.matchMedia?.(narrowQuery).matches);
  useEffect(() => {
    const query = window.matchMedia?.(narrowQuery);
    if (!query) return;
    const update = () => setNarrow(query.matches);
    update();
    query.addEventListener("change", update);
    return () => query.removeEventListener("change", update);
  }, []);
  return narrow;
}

const entries: Array<{ label: string; to: string; icon: LucideIcon }> = [
  { label: "Websites", to: "/dashboard/websites", icon: GlobeIcon },
  { label: "Software", to: "/dashboard/software", icon: MonitorIcon },
];

function UserAvatar({ user }: { user: SessionUser }) {
  const image = avatarImage(user.image);
  return (
    <Avatar className="rounded-lg">
      {image && <AvatarImage src={image} alt="" />}
      <AvatarFallback className="rounded-lg bg-muted text-xs font-medium text-ink">
        {initialsOf(user.name)}
      </AvatarFallback>
    </Avatar>
  );
}

function UserLines({ user }: { user: SessionUser }) {
  return (
    <span className="grid min-w-0 flex-1 text-left leading-tight">
      <span className="truncate font-medium">{user.name}</span>
      <span className="truncate text-xs">{user.email}</span>
    </span>
  );
}

function UserMenu({ narrow, onEditProfile }: { narrow: boolean; onEditProfile: () => void }) {
  const user = useCurrentSession();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  if (!user) return null;

  const signOut = async () => {
    try {
      await signOutAndClear();
    } catch {
      // The service could not be reached: the user stays signed in, and nothing is said.
      return;
    }
    await navigate({ to: "/login" });
    // The next account signed in on this page must never see this one's lists, not even from
    // the cache while they load again.
    for (const kind of Object.values(blockKinds))
      queryClient.removeQueries({ queryKey: kind.prefix });
  };

  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <SidebarMenuButton className="h-12 gap-2 p-2 data-[state=open]:bg-sidebar-accent">
          <UserAvatar user={user} />
          <UserLines user={user} />
          <ChevronsUpDownIcon className="ml-auto" />
        </SidebarMenuButton>
      </DropdownMenuTrigger>
      <DropdownMenuContent
        side={narrow ? "bottom" : "right"}
        align="end"
        sideOffset={4}
        className="w-[--radix-dropdown-menu-trigger-width] min-w-56"
      >
        <DropdownMenuLabel className="flex items-center gap-2 px-1 py-1.5 font-normal">
          <UserAvatar user={user} />
          <UserLines user={user} />
        </DropdownMenuLabel>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onEditProfile}>
          <UserIcon />
          Edit profile
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={() => void signOut()}>
          <LogOutIcon />
          Sign out
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function SidebarBody({
  narrow,
  onNavigate,
  onEditProfile,
}: {
  narrow: boolean;
  onNavigate: () => void;
  onEditProfile: () => void;
}) {
  const pathname = useRouterState({ select: (state) => state.location.pathname });
  return (
    <>
      <SidebarHeader>
        <ProductLogo tone="dark" />
      </SidebarHeader>
      <SidebarContent>
        <SidebarGroup>
          <SidebarGroupLabel className="tracking-wide text-sidebar-foreground/50">
            Blocking
          </SidebarGroupLabel>
          <SidebarMenu>
            {entries.map(({ label, to, icon: Icon }) => (
              <SidebarMenuItem key={to}>
                <SidebarMenuButton asChild isActive={pathname.startsWith(to)}>
                  <Link to={to} onClick={onNavigate}>
                    <Icon />
                    {label}
                  </Link>
                </SidebarMenuButton>
              </SidebarMenuItem>
            ))}
          </SidebarMenu>
        </SidebarGroup>
      </SidebarContent>
      <SidebarFooter>
        <UserMenu narrow={narrow} onEditProfile={onEditProfile} />
      </SidebarFooter>
    </>
  );
}

/**
 * The signed-in layout: a dark sidebar beside the current dashboard screen. It keeps both block
 * lists loaded, and so handed to the backend, whichever screen is shown.
 */
export function DashboardFrame() {
  const narrow = useNarrowWindow();
  // On a wide window the sidebar starts in place; on a narrow one its sheet starts closed.
  const [expanded, setExpanded] = useState(true);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [profileOpen, setProfileOpen] = useState(false);
  const menuButton = useRef<HTMLButtonElement>(null);
  const user = useCurrentSession();

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key.toLowerCase() !== "b" || !(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      if (narrow) setSheetOpen((open) => !open);
      else setExpanded((open) => !open);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [narrow]);

  const body = (
    <SidebarBody
      narrow={narrow}
      onNavigate={() => setSheetOpen(false)}
      onEditProfile={() => setProfileOpen(true)}
    />
  );

  return (
    <div className="flex min-h-screen w-full">
      <BlockListSyncKeeper />
      {narrow ? (
        <Sheet open={sheetOpen} onOpenChange={setSheetOpen}>
          <SheetContent
            className="w-72 gap-0 bg-sidebar p-0 text-sidebar-foreground sm:max-w-none [&>button]:text-white"
            onCloseAutoFocus={(event) => {
              // Back to the button that opens it, so that the keyboard does not start over.
              event.preventDefault();
              menuButton.current?.focus();
            }}
          >
            <SheetTitle className="sr-only">Sidebar</SheetTitle>
            <SheetDescription className="sr-only">Displays the mobile sidebar.</SheetDescription>
            {body}
          </SheetContent>
        </Sheet>
      ) : (
        <>
          {/* Holds the sidebar's room in the page, so that the main area widens as it leaves. */}
          <div
            className={cn(
              "shrink-0 transition-[width] duration-200 ease-linear",
              expanded ? "w-64" : "w-0",
            )}
          />
          <aside
            data-state={expanded ? "expanded" : "collapsed"}
            inert={!expanded}
            className={cn(
              "fixed inset-y-0 z-10 flex w-64 flex-col bg-sidebar text-sidebar-foreground transition-[left] duration-200 ease-linear",
              expanded ? "left-0" : "-left-64",
            )}
          >
            {body}
          </aside>
        </>
      )}
      <main className="flex min-w-0 flex-1 flex-col bg-canvas-soft">
        {narrow && (
          // Without the sidebar in the page, this bar is the visible way to the screens, the
          // profile and signing out.
          <div className="flex items-center gap-2 border-b border-hairline bg-canvas px-4 py-2">
            <Button
              ref={menuButton}
              variant="ghost"
              size="icon-sm"
              aria-label="Open menu"
              aria-expanded={sheetOpen}
              onClick={() => setSheetOpen(true)}
            >
              <MenuIcon />
            </Button>
            <ProductLogo tone="light" />
          </div>
        )}
        <Outlet />
      </main>
      {user && <ProfileDialog open={profileOpen} onOpenChange={setProfileOpen} user={user} />}
    </div>
  );
}
