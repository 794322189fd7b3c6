import "@fontsource-variable/inter";
import "./index.css";
import { RouterProvider } from "@tanstack/react-router";
import { StrictMode, startTransition } from "react";
import { createRoot } from "react-dom/client";
import { createAppRouter } from "./router";

const router = createAppRouter();

// The first render runs as a transition, in short slices that leave the main thread free between
// them, so calls reaching the page while it starts (the desktop bridge, input) are not held up.
startTransition(() => {
  createRoot(document.getElementById("root") as HTMLElement).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
});
