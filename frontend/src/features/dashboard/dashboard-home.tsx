import { Link } from "@tanstack/react-router";
import { GlobeIcon, type LucideIcon, MonitorIcon } from "lucide-react";
import { Button } from "@/components/ui/button";

const cards: Array<{ icon: LucideIcon; title: string; description: string; to: string }> = [
  {
    icon: GlobeIcon,
    title: "Websites",
    description: "Block distracting domains on a schedule",
    to: "/dashboard/websites",
  },
  {
    icon: MonitorIcon,
    title: "Software",
    description: "Block installed applications by process name",
    to: "/dashboard/software",
  },
];

export function DashboardHome() {
  return (
    <div className="flex min-h-screen flex-col gap-8 p-6 md:p-8">
      <div className="flex flex-col gap-2">
        <h1 className="text-display-md text-ink">Welcome</h1>
        <p className="text-body-md text-ink-mute">
          Manage your blocked websites and software from the sidebar.
        </p>
      </div>
      <div className="grid gap-4 sm:grid-cols-2">
        {cards.map(({ icon: Icon, title, description, to }) => (
          <section
            key={to}
            className="rounded-lg border border-hairline bg-canvas p-6 shadow-card"
            aria-label={title}
          >
            <div className="flex size-10 items-center justify-center rounded-md bg-canvas-soft">
              <Icon className="size-5 text-primary" />
            </div>
            <h2 className="mt-4 text-heading-md text-ink">{title}</h2>
            <p className="mt-1 text-body-md text-ink-mute">{description}</p>
            <Button asChild variant="outline" size="sm" className="mt-4">
              <Link to={to}>Manage</Link>
            </Button>
          </section>
        ))}
      </div>
    </div>
  );
}
