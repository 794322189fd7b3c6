// Placeholder until the software screen lands.
export function SoftwareScreen() {
  return <h1 className="text-display-md text-ink">Software</h1>;
}
