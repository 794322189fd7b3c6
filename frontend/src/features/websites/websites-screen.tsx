// Placeholder until the websites screen lands.
export function WebsitesScreen() {
  return <h1 className="text-display-md text-ink">Websites</h1>;
}
