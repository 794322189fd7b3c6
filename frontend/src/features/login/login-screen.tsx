// Placeholder until the sign-in screen lands.
export function LoginScreen() {
  return (
    <main className="flex min-h-screen items-center justify-center bg-canvas-soft">
      <h1 className="text-display-md text-ink">Sign in</h1>
    </main>
  );
}
