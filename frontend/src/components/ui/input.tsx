import * as React from "react";
import { cn } from "@/lib/utils";

export const inputClasses =
  "w-full min-w-0 rounded-sm border border-input bg-background px-3 py-2 text-body-md text-foreground outline-none transition-shadow placeholder:text-muted-foreground focus-visible:border-primary focus-visible:ring-[3px] focus-visible:ring-ring/30 disabled:pointer-events-none disabled:cursor-not-allowed disabled:opacity-50 aria-[invalid=true]:border-destructive aria-[invalid=true]:ring-[3px] aria-[invalid=true]:ring-destructive/20";

export function Input({ className, type, ...props }: React.ComponentProps<"input">) {
  return (
    <input
      type={type}
      data-slot="input"
      className={cn("h-10", inputClasses, className)}
      {...props}
    />
  );
}
