import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { useBridgeReady } from "@/lib/bridge/bridge";
import { BlockListScreen } from "./block-screen";
import { checkRequest } from "./daily-window";
import { displayDomain } from "./display-domain";
import { hostNameFromInput, websiteBlockRequestSchema } from "./website-request";

export function WebsitesScreen() {
  const bridgeReady = useBridgeReady();
  return (
    <BlockListScreen
      kind="website"
      bridgeReady={bridgeReady}
      picker={({ value, onChange, busy }) => (
        <>
          <Label htmlFor="site-input" className="text-body-md font-light text-ink">
            Website
          </Label>
          <Input
            id="site-input"
            placeholder="youtube.com or https://www.facebook.com"
            value={value}
            disabled={busy}
            onChange={(event) => onChange(event.target.value)}
          />
        </>
      )}
      prepare={(input, window) => {
        const host = hostNameFromInput(input);
        checkRequest(websiteBlockRequestSchema, { websiteUrl: host, ...window });
        return host;
      }}
      shown={displayDomain}
      subject={(input) => <span className="font-mono">{input.trim()}</span>}
      row={(block) => ({
        label: displayDomain(block.domain),
        removed: displayDomain(block.domain),
      })}
    />
  );
}
