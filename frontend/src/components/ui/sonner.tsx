import { Toaster as Sonner, type ToasterProps } from "sonner";

/**
 * The page's notifications area: bottom right, three visible at a time, 4 s each, Alt+T to reach
 * it. It follows the system's light or dark preference and takes its colours from the theme.
 */
export function Toaster(props: ToasterProps) {
  return (
    <Sonner
      theme="system"
      position="bottom-right"
      visibleToasts={3}
      duration={4000}
      hotkey={["altKey", "KeyT"]}
      style={
        {
          "--normal-bg": "rgb(var(--popover))",
          "--normal-text": "rgb(var(--popover-foreground))",
          "--normal-border": "rgb(var(--border))",
          "--border-radius": "var(--radius)",
        } as React.CSSProperties
      }
      {...props}
    />
  );
}
