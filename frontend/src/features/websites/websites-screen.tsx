import { useState } from "react";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import {
  useAddWebsiteBlock,
  useBlockedWebsites,
  useRemoveWebsiteBlock,
} from "@/lib/block-lists/block-lists";
import { useBridgeReady } from "@/lib/bridge/bridge";
import {
  BlockButton,
  BlockList,
  BlockRow,
  BlockScreen,
  MessageLines,
  useListScreen,
} from "./block-screen";
import { type DailyWindow, checkRequest } from "./daily-window";
import { DailyWindowDialog } from "./daily-window-dialog";
import { displayDomain } from "./display-domain";
import { hostNameFromInput, websiteBlockRequestSchema } from "./website-request";

export function WebsitesScreen() {
  const bridgeReady = useBridgeReady();
  const list = useBlockedWebsites(bridgeReady);
  const add = useAddWebsiteBlock();
  const remove = useRemoveWebsiteBlock();
  const screen = useListScreen({
    list,
    changes: [add, remove],
    loadFallback: "Could not load blocked sites",
    actionFallback: "Website action failed",
  });
  const [input, setInput] = useState("");
  const [dialogOpen, setDialogOpen] = useState(false);

  const blockWebsite = async (window: DailyWindow) => {
    const saved = await screen.addBlock(
      () => {
        const host = hostNameFromInput(input);
        checkRequest(websiteBlockRequestSchema, { websiteUrl: host, ...window });
        return host;
      },
      (host) => add.mutateAsync({ website: host, ...window }),
      window,
      { invalid: "Invalid website block request", failed: "Could not save the blocked website" },
      displayDomain,
    );
    if (saved) {
      setInput("");
      setDialogOpen(false);
    }
  };

  return (
    <BlockScreen title="Block websites" bridgeReady={bridgeReady}>
      <div className="flex flex-col gap-2">
        <Label htmlFor="site-input" className="text-body-md font-light text-ink">
          Website
        </Label>
        <Input
          id="site-input"
          placeholder="youtube.com or https://www.facebook.com"
          value={input}
          disabled={screen.busy}
          onChange={(event) => setInput(event.target.value)}
        />
        <BlockButton
          disabled={screen.busy || input.trim() === "" || !bridgeReady}
          onClick={() => {
            screen.openingDialog();
            setDialogOpen(true);
          }}
        />
      </div>
      <MessageLines error={screen.errorLine} success={screen.success} />
      <BlockList
        loading={list.isPending}
        refreshDisabled={screen.busy || list.isFetching}
        onRefresh={() => void screen.refresh()}
        emptyText="No websites blocked yet."
      >
        {(list.data ?? []).map((block) => (
          <BlockRow
            key={block.id}
            label={displayDomain(block.domain)}
            startTime={block.startTime}
            endTime={block.endTime}
            resourceKind="website"
            busy={screen.busy}
            onRemove={() =>
              screen.removeBlock(
                () => remove.mutateAsync(block.id),
                displayDomain(block.domain),
                "Could not unblock the website",
              )
            }
          />
        ))}
      </BlockList>
      <DailyWindowDialog
        open={dialogOpen}
        onOpenChange={setDialogOpen}
        title="Daily website block"
        subject={<span className="font-mono">{input.trim()}</span>}
        error={screen.error}
        submitting={add.isPending}
        onSubmit={blockWebsite}
      />
    </BlockScreen>
  );
}
