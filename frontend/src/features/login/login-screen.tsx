import { zodResolver } from "@hookform/resolvers/zod";
import { useNavigate } from "@tanstack/react-router";
import { useState } from "react";
import { useForm } from "react-hook-form";
import { z } from "zod";
import { ProductLogo } from "@/components/brand/product-logo";
import { Button } from "@/components/ui/button";
import { webPageUrl } from "@/config";
import { openExternalUrl } from "@/lib/bridge/bridge";
import { signInWithEmail } from "@/lib/session/session";
import { emailField } from "@/lib/account-rules";
import { FormField } from "@/components/form-field";

const signInSchema = z.object({
  email: emailField,
  password: z.string().min(1, "Password is required."),
});

type SignInValues = z.infer<typeof signInSchema>;

/** An address on the product's web page; a fragment and a final "/" of the setting are dropped. */
export function webPageAddress(path: string, base: string = webPageUrl): string {
  return base.replace(/#.*$/, "").replace(/\/$/, "") + path;
}

/** Opens a page of the product's web site in the system browser, never inside the window. */
function ExternalLink({ path, children }: { path: string; children: string }) {
  const address = webPageAddress(path);
  return (
    <a
      href={address}
      className="text-primary underline underline-offset-4"
      onClick={(event) => {
        event.preventDefault();
        openExternalUrl(address);
      }}
    >
      {children}
    </a>
  );
}

export function LoginScreen() {
  const navigate = useNavigate();
  const [error, setError] = useState<string | null>(null);
  const form = useForm<SignInValues>({
    resolver: zodResolver(signInSchema),
    defaultValues: { email: "", password: "" },
  });
  const { errors, isSubmitting } = form.formState;

  const submit = form.handleSubmit(async ({ email, password }) => {
    setError(null);
    try {
      const result = await signInWithEmail(email, password);
      if (!result.ok) {
        setError(result.message);
        return;
      }
      await navigate({ to: "/dashboard/websites" });
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : "";
      setError(message || "Sign-in failed unexpectedly.");
    }
  });

  return (
    <div className="flex min-h-screen flex-col gap-4 bg-canvas p-6 md:p-10">
      <div className="flex justify-center md:justify-start">
        <ProductLogo tone="light" />
      </div>
      <div className="flex flex-1 items-center justify-center">
        <form noValidate onSubmit={submit} className="flex w-full max-w-sm flex-col gap-5">
          <div className="flex flex-col items-center gap-2 text-center">
            <h1 className="text-display-md text-ink">Welcome back</h1>
            <p className="text-even-lines text-body-md text-ink-mute">
              Enter your email and password to sign in to your account
            </p>
          </div>

          <FormField
            id="login-email"
            label="Email"
            type="email"
            autoComplete="email"
            placeholder="you@example.com"
            error={errors.email?.message}
            {...form.register("email")}
          />
          <FormField
            id="login-password"
            label="Password"
            type="password"
            autoComplete="current-password"
            error={errors.password?.message}
            {...form.register("password")}
          />

          {error && (
            <p role="alert" className="text-center text-body-md text-destructive">
              {error}
            </p>
          )}

          <div className="flex flex-col gap-2 text-center text-sm">
            <Button type="submit" className="w-full" disabled={isSubmitting}>
              {isSubmitting ? "Signing in…" : "Sign in"}
            </Button>
            <p className="text-ink-mute">
              Don&apos;t have an account? <ExternalLink path="/signup">Create one</ExternalLink>
            </p>
            <p>
              <ExternalLink path="/forgot-password">Forgot your password?</ExternalLink>
            </p>
          </div>
        </form>
      </div>
    </div>
  );
}
