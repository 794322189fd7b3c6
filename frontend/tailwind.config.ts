import type { Config } from "tailwindcss";
import plugin from "tailwindcss/plugin";

// Colours that take an opacity modifier (`bg-primary/10`) are stored as RGB channels in
// src/index.css; the two translucent sidebar tones are complete colours of their own.
const channel = (name: string) => `rgb(var(--${name}) / <alpha-value>)`;

// The named text styles. Size, line height, spacing and weight live in the font-size scale, so a
// weight or tracking class next to a style still wins; the font features are added below.
const textStyles: Record<
  string,
  [string, { lineHeight: string; letterSpacing: string; fontWeight: string }]
> = {
  "display-md": ["26px", { lineHeight: "1.12", letterSpacing: "-0.26px", fontWeight: "300" }],
  "heading-lg": ["22px", { lineHeight: "1.1", letterSpacing: "-0.22px", fontWeight: "300" }],
  "heading-md": ["20px", { lineHeight: "1.4", letterSpacing: "-0.2px", fontWeight: "300" }],
  "heading-sm": ["18px", { lineHeight: "1.4", letterSpacing: "normal", fontWeight: "300" }],
  "body-md": ["15px", { lineHeight: "1.4", letterSpacing: "normal", fontWeight: "300" }],
  "body-tabular": ["14px", { lineHeight: "1.4", letterSpacing: "-0.42px", fontWeight: "300" }],
  caption: ["13px", { lineHeight: "1.4", letterSpacing: "-0.39px", fontWeight: "400" }],
  "micro-cap": ["10px", { lineHeight: "1.15", letterSpacing: "0.1px", fontWeight: "400" }],
};

const tabularStyles = new Set(["body-tabular", "caption"]);

const config: Config = {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    screens: { sm: "640px", md: "768px" },
    extend: {
      colors: {
        background: channel("background"),
        foreground: channel("foreground"),
        card: { DEFAULT: channel("card"), foreground: channel("card-foreground") },
        popover: { DEFAULT: channel("popover"), foreground: channel("popover-foreground") },
        primary: {
          DEFAULT: channel("primary"),
          foreground: channel("primary-foreground"),
          soft: "#665efd",
          deep: "#4434d4",
          press: "#2e2b8c",
        },
        secondary: { DEFAULT: channel("secondary"), foreground: channel("secondary-foreground") },
        muted: { DEFAULT: channel("muted"), foreground: channel("muted-foreground") },
        accent: { DEFAULT: channel("accent"), foreground: channel("accent-foreground") },
        destructive: { DEFAULT: channel("destructive"), foreground: "#ffffff" },
        border: channel("border"),
        input: channel("input"),
        ring: channel("ring"),
        sidebar: {
          DEFAULT: channel("sidebar"),
          foreground: channel("sidebar-foreground"),
          primary: channel("sidebar-primary"),
          "primary-foreground": channel("sidebar-primary-foreground"),
          accent: "var(--sidebar-accent)",
          "accent-foreground": channel("sidebar-accent-foreground"),
          border: "var(--sidebar-border)",
          ring: channel("sidebar-ring"),
        },
        canvas: { DEFAULT: "#ffffff", soft: "#f6f9fc" },
        ink: { DEFAULT: "#0d253d", mute: "#5e6e86" },
        hairline: "#e3e8ee",
      },
      fontFamily: {
        sans: ['"Inter Variable"', '"SF Pro Display"', "system-ui", "sans-serif"],
        mono: [
          "ui-monospace",
          "SFMono-Regular",
          "Menlo",
          "Monaco",
          "Consolas",
          '"Liberation Mono"',
          '"Courier New"',
          "monospace",
        ],
      },
      fontSize: {
        xs: ["12px", "16px"],
        sm: ["14px", "20px"],
        base: ["16px", "24px"],
        ...textStyles,
      },
      fontWeight: { light: "300", normal: "400", medium: "500", semibold: "600" },
      letterSpacing: { tight: "-0.025em", wide: "0.05em" },
      borderRadius: {
        sm: "6px",
        md: "8px",
        lg: "var(--radius)",
        xl: "16px",
      },
      boxShadow: {
        card: "0 1px 3px #00377014",
      },
      keyframes: {
        "fade-in": { from: { opacity: "0" }, to: { opacity: "1" } },
        "fade-out": { from: { opacity: "1" }, to: { opacity: "0" } },
        "zoom-in": {
          from: { opacity: "0", transform: "scale(0.95)" },
          to: { opacity: "1", transform: "scale(1)" },
        },
        "zoom-out": {
          from: { opacity: "1", transform: "scale(1)" },
          to: { opacity: "0", transform: "scale(0.95)" },
        },
        "slide-in-left": { from: { transform: "translateX(-100%)" }, to: { transform: "none" } },
        "slide-out-left": { from: { transform: "none" }, to: { transform: "translateX(-100%)" } },
      },
      animation: {
        "fade-in": "fade-in 100ms ease-out",
        "fade-out": "fade-out 100ms ease-in",
        "zoom-in": "zoom-in 100ms ease-out",
        "zoom-out": "zoom-out 100ms ease-in",
        "slide-in-left": "slide-in-left 200ms ease-out",
        "slide-out-left": "slide-out-left 150ms ease-in",
      },
    },
  },
  plugins: [
    plugin(({ addUtilities }) => {
      const features: Record<string, Record<string, string>> = {};
      for (const name of Object.keys(textStyles)) {
        features[`.text-${name}`] = {
          fontFeatureSettings: tabularStyles.has(name) ? '"tnum"' : '"ss01"',
        };
      }
      addUtilities(features);
    }),
  ],
};

export default config;
