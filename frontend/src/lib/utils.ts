import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// Our named text styles are font sizes; without this the merge would take them for colours and
// drop them next to a `text-ink`.
const twMerge = extendTailwindMerge({
  extend: {
    classGroups: {
      "font-size": [
        {
          text: [
            "display-md",
            "heading-lg",
            "heading-md",
            "heading-sm",
            "body-md",
            "body-tabular",
            "caption",
            "micro-cap",
          ],
        },
      ],
    },
  },
});

/** Joins class names, letting a later Tailwind class override an earlier one of the same kind. */
export function cn(...inputs: ClassValue[]) {
  return twMerge(clsx(inputs));
}
