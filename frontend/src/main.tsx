import "@fontsource-variable/inter";
import "./index.css";
import { RouterProvider } from "@tanstack/react-router";
import { StrictMode, startTransition } from "react";
import { createRoot } from "react-dom/client";
import { createAppRouter } from "./router";

const router = createAppRouter();

// The first render runs as a transition, in short slices that leave the main thread free between
// them: the browser paints the first screen sooner and answers calls made while the page starts.
startTransition(() => {
  createRoot(document.getElementById("root") as HTMLElement).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
});
