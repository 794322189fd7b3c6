import { LockIcon } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import {
  type WebsiteBlock,
  useAddWebsiteBlock,
  useBlockedWebsites,
  useRemoveWebsiteBlock,
} from "@/lib/block-lists/block-lists";
import { useBridgeReady } from "@/lib/bridge/bridge";
import { BlockList, BlockRow, BlockScreen, MessageLines, useListScreen } from "./block-screen";
import { type DailyWindow, firstBrokenRule } from "./daily-window";
import { DailyWindowDialog } from "./daily-window-dialog";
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

  const blockWebsite = async ({ startTime, endTime }: DailyWindow) => {
    screen.clearMessages();
    let host: string;
    try {
      host = hostNameFromInput(input);
      const broken = firstBrokenRule(websiteBlockRequestSchema, {
        websiteUrl: host,
        startTime,
        endTime,
      });
      if (broken) throw new Error(broken);
    } catch (failure) {
      screen.setError(
        (failure instanceof Error && failure.message) || "Invalid website block request",
      );
      return;
    }
    const saved = await screen.attempt(
      () => add.mutateAsync({ website: host, startTime, endTime }),
      `Daily block for ${host} runs from ${startTime} to ${endTime}.`,
      "Could not save the blocked website",
    );
    if (saved) {
      setInput("");
      setDialogOpen(false);
    }
  };

  const unblock = async (block: WebsiteBlock) => {
    screen.clearMessages();
    await screen.attempt(
      () => remove.mutateAsync(block.id),
      `Unblocked ${block.domain}.`,
      "Could not unblock the website",
    );
  };

  const blocks = list.data ?? [];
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
        <Button
          variant="destructive"
          className="w-full"
          disabled={screen.busy || input.trim() === "" || !bridgeReady}
          onClick={() => {
            screen.setError(null);
            setDialogOpen(true);
          }}
        >
          <LockIcon />
          Block
        </Button>
      </div>
      <MessageLines error={screen.errorLine} success={screen.success} />
      <BlockList
        loading={list.isPending}
        refreshDisabled={screen.busy || list.isFetching}
        onRefresh={() => void screen.refresh()}
        emptyText="No websites blocked yet."
      >
        {blocks.map((block) => (
          <BlockRow
            key={block.id}
            label={block.domain}
            startTime={block.startTime}
            endTime={block.endTime}
            resourceKind="website"
            busy={screen.busy}
            onRemove={() => unblock(block)}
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
