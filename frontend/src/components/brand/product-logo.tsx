import { cn } from "@/lib/utils";

/** The app logo and the product name; dark on the sign-in screen, white in the sidebar. */
export function ProductLogo({
  tone = "light",
  className,
}: {
  tone?: "light" | "dark";
  className?: string;
}) {
  return (
    <span className={cn("inline-flex items-center gap-2", className)}>
      <img src="/app-logo.png" alt="" width={28} height={28} className="size-7" />
      <span
        className={cn(
          "text-heading-sm font-semibold tracking-tight",
          tone === "light" ? "text-ink" : "text-white",
        )}
      >
        Hushgate
      </span>
    </span>
  );
}
