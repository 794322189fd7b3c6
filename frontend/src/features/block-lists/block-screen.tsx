import { BanIcon, LockIcon, RefreshCwIcon } from "lucide-react";
import type { UseMutationResult, UseQueryResult } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { type ReactNode, useEffect, useState } from "react";
import { BridgeAlert } from "@/components/bridge/bridge-alert";
import { Button } from "@/components/ui/button";
import {
  type Block,
  type BlockKind,
  blockKinds,
  useAddBlock,
  useBlocks,
  useRemoveBlock,
} from "@/lib/block-lists/block-lists";
import { formatApiError } from "@/lib/error-text";
import { isServiceRequestError } from "@/lib/service-client";
import type { DailyWindow } from "./daily-window";
import { DailyWindowDialog } from "./daily-window-dialog";
import { UnblockButton, useBlockStatus } from "./unblock/unblock-button";

// The list screen that websites and software share: the page column, the picker with its "Block"
// button and daily window dialog, the two message lines, the list with its Refresh button, one
// blocked entry, and the state around them. Each kind brings its texts and its picker.

export type KindName = keyof typeof blockKinds;

type BlockOf<K extends KindName> = Block<(typeof blockKinds)[K]["field"]>;

interface ScreenTexts {
  title: string;
  emptyText: string;
  dialogTitle: string;
  loadFallback: string;
  actionFallback: string;
  invalidRequest: string;
  saveFailed: string;
  unblockFailed: string;
}

const screenTexts: Record<KindName, ScreenTexts> = {
  website: {
    title: "Block websites",
    emptyText: "No websites blocked yet.",
    dialogTitle: "Daily website block",
    loadFallback: "Could not load blocked sites",
    actionFallback: "Website action failed",
    invalidRequest: "Invalid website block request",
    saveFailed: "Could not save the blocked website",
    unblockFailed: "Could not unblock the website",
  },
  software: {
    title: "Block software",
    emptyText: "No software blocked yet.",
    dialogTitle: "Daily software block",
    loadFallback: "Could not load blocked software",
    actionFallback: "Software action failed",
    invalidRequest: "Invalid software block request",
    saveFailed: "Could not save the blocked software",
    unblockFailed: "Could not unblock the software",
  },
};

interface BlockListScreenProps<K extends KindName> {
  kind: K;
  bridgeReady: boolean;
  /** Further loads whose failure the error line reports after the list's (the catalogue). */
  otherLoads?: UseQueryResult[];
  /** The label and control that pick what to block. */
  picker: (control: {
    value: string;
    onChange: (value: string) => void;
    busy: boolean;
    blocks: BlockOf<K>[];
  }) => ReactNode;
  /** The name a selection blocks, checked with the window; throws with the text to show. */
  prepare: (selection: string, window: DailyWindow) => string;
  /** How the success line names what was blocked. */
  shown?: (name: string) => string;
  /** What the dialog names as about to be blocked. */
  subject: (selection: string) => ReactNode;
  /** A listed block's icon and label, and how the unblock success line names it. */
  row: (block: BlockOf<K>) => { icon?: ReactNode; label: string; removed: string };
}

export function BlockListScreen<K extends KindName>({
  kind,
  bridgeReady,
  otherLoads,
  picker,
  prepare,
  shown,
  subject,
  row,
}: BlockListScreenProps<K>) {
  const texts = screenTexts[kind];
  const blockKind = blockKinds[kind] as BlockKind<(typeof blockKinds)[K]["field"]>;
  const list = useBlocks(blockKind, bridgeReady);
  const add = useAddBlock(blockKind);
  const remove = useRemoveBlock(blockKind);
  const screen = useListScreen({
    list,
    otherLoads,
    changes: [add, remove],
    loadFallback: texts.loadFallback,
    actionFallback: texts.actionFallback,
  });
  const [selection, setSelection] = useState("");
  const [dialogOpen, setDialogOpen] = useState(false);
  const blocks = list.data ?? [];

  const blockSelection = async (window: DailyWindow) => {
    const saved = await screen.addBlock(
      () => prepare(selection, window),
      (name) => add.mutateAsync({ name, ...window }),
      window,
      { invalid: texts.invalidRequest, failed: texts.saveFailed },
      shown,
    );
    if (saved) {
      setSelection("");
      setDialogOpen(false);
    }
  };

  return (
    <BlockScreen title={texts.title} bridgeReady={bridgeReady}>
      <div className="flex flex-col gap-2">
        {picker({ value: selection, onChange: setSelection, busy: screen.busy, blocks })}
        <BlockButton
          disabled={screen.busy || selection.trim() === "" || !bridgeReady}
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
        emptyText={texts.emptyText}
      >
        {blocks.map((block) => {
          const { icon, label, removed } = row(block);
          return (
            <BlockRow
              key={block.id}
              icon={icon}
              label={label}
              startTime={block.startTime}
              endTime={block.endTime}
              resourceKind={kind}
              busy={screen.busy}
              onRemove={() =>
                screen.removeBlock(() => remove.mutateAsync(block.id), removed, texts.unblockFailed)
              }
            />
          );
        })}
      </BlockList>
      <DailyWindowDialog
        open={dialogOpen}
        onOpenChange={setDialogOpen}
        title={texts.dialogTitle}
        subject={subject(selection)}
        error={screen.error}
        submitting={add.isPending}
        onSubmit={blockSelection}
      />
    </BlockScreen>
  );
}

function BlockScreen({
  title,
  bridgeReady,
  children,
}: {
  title: string;
  bridgeReady: boolean;
  children: ReactNode;
}) {
  return (
    <div className="flex min-h-screen flex-col p-6 md:p-8">
      <div className="flex w-full max-w-xl flex-col gap-8">
        <h1 className="text-heading-lg text-ink">{title}</h1>
        <BridgeAlert bridgeReady={bridgeReady} />
        {children}
      </div>
    </div>
  );
}

function MessageLines({ error, success }: { error: string | null; success: string | null }) {
  return (
    <>
      {error && (
        <p role="alert" className="text-body-md text-destructive">
          {error}
        </p>
      )}
      {success && <p className="text-body-md text-ink-mute">{success}</p>}
    </>
  );
}

/** The add block's "Block", which opens the daily window dialog. */
function BlockButton({ disabled, onClick }: { disabled: boolean; onClick: () => void }) {
  return (
    <Button variant="destructive" className="w-full" disabled={disabled} onClick={onClick}>
      <LockIcon />
      Block
    </Button>
  );
}

function BlockList({
  loading,
  refreshDisabled,
  onRefresh,
  emptyText,
  children,
}: {
  loading: boolean;
  refreshDisabled: boolean;
  onRefresh: () => void;
  emptyText: string;
  children: ReactNode[];
}) {
  return (
    <section className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-4">
        <h2 className="text-heading-sm text-ink">Blocked by Hushgate</h2>
        <Button variant="ghost" size="sm" disabled={refreshDisabled} onClick={onRefresh}>
          <RefreshCwIcon />
          Refresh
        </Button>
      </div>
      {loading ? (
        <p className="text-body-md text-ink-mute">Loading…</p>
      ) : children.length === 0 ? (
        <p className="flex items-center gap-2 text-body-md text-ink-mute">
          <BanIcon className="size-4" />
          {emptyText}
        </p>
      ) : (
        <ul className="flex flex-col gap-2">{children}</ul>
      )}
    </section>
  );
}

interface BlockRowProps {
  icon?: ReactNode;
  label: string;
  startTime: string;
  endTime: string;
  resourceKind: KindName;
  busy: boolean;
  onRemove: () => Promise<void>;
}

function BlockRow({
  icon,
  label,
  startTime,
  endTime,
  resourceKind,
  busy,
  onRemove,
}: BlockRowProps) {
  const status = useBlockStatus(startTime, endTime);
  return (
    <li className="flex items-center justify-between gap-4 rounded-lg border border-hairline bg-canvas px-4 py-3 shadow-card">
      <div className="flex min-w-0 items-center gap-3">
        {icon}
        <div className="flex min-w-0 flex-col gap-0.5">
          <span className="truncate text-body-tabular text-ink">{label}</span>
          <span className="text-caption text-ink-mute">
            Daily {startTime}–{endTime}
          </span>
          {status.statusText && (
            <span className="text-caption text-ink-mute">{status.statusText}</span>
          )}
        </div>
      </div>
      <UnblockButton
        status={status}
        targetLabel={label}
        resourceKind={resourceKind}
        busy={busy}
        onRemove={onRemove}
      />
    </li>
  );
}

type RequestState = Pick<UseMutationResult, "isPending" | "isError" | "error" | "submittedAt">;

interface ListScreenSources {
  /** The blocked list the screen shows. */
  list: UseQueryResult;
  /** Further loads whose failure the error line reports after the list's (the catalogue). */
  otherLoads?: UseQueryResult[];
  /** The add and remove requests. */
  changes: RequestState[];
  loadFallback: string;
  actionFallback: string;
}

/**
 * The state a list screen keeps around its block list: the error and success texts, the Refresh
 * in progress, whether the screen is busy, and what its one error line shows.
 */
function useListScreen({
  list,
  otherLoads = [],
  changes,
  loadFallback,
  actionFallback,
}: ListScreenSources) {
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);

  const busy = list.isPending || refreshing || changes.some((change) => change.isPending);

  // First match wins: the screen's own text, a failed load, then the latest request's failure.
  const failedLoad = [list, ...otherLoads].find((load) => load.isError);
  const latestChange = changes.reduce((latest, change) =>
    change.submittedAt > latest.submittedAt ? change : latest,
  );
  const errorLine =
    error ??
    (failedLoad ? formatApiError(failedLoad.error, loadFallback) || loadFallback : null) ??
    (latestChange.isError ? formatApiError(latestChange.error, actionFallback) : null);

  // The service no longer knows the session: the way on is signing in again.
  const navigate = useNavigate();
  const signedOut = [failedLoad?.error, latestChange.error].some(
    (failure) => isServiceRequestError(failure) && failure.answer?.status === 401,
  );
  useEffect(() => {
    if (signedOut) void navigate({ to: "/login", replace: true });
  }, [signedOut, navigate]);

  const clearMessages = () => {
    setError(null);
    setSuccess(null);
  };

  // Sends a request; on success shows `successText`, on failure the service's message.
  const attempt = async (
    request: () => Promise<unknown>,
    successText: string,
    fallback: string,
  ) => {
    try {
      await request();
    } catch (failure) {
      setError(formatApiError(failure, fallback));
      return false;
    }
    setSuccess(successText);
    return true;
  };

  return {
    busy,
    errorLine,
    error,
    /** Opening the daily window dialog clears the error text, and only that. */
    openingDialog: () => setError(null),
    /**
     * Adds a block: `prepare` gives the name to block, or throws with the message to show;
     * `send` hands it to the service. True once the service took it.
     */
    addBlock: async (
      prepare: () => string,
      send: (name: string) => Promise<unknown>,
      window: DailyWindow,
      fallbacks: { invalid: string; failed: string },
      /** How the success line names what was blocked. */
      shown: (name: string) => string = (name) => name,
    ) => {
      clearMessages();
      let name: string;
      try {
        name = prepare();
      } catch (failure) {
        setError((failure instanceof Error && failure.message) || fallbacks.invalid);
        return false;
      }
      return attempt(
        () => send(name),
        `Daily block for ${shown(name)} runs from ${window.startTime} to ${window.endTime}.`,
        fallbacks.failed,
      );
    },
    /** Removes a block by its service id; `name` is what the success line names. */
    removeBlock: async (send: () => Promise<unknown>, name: string, fallback: string) => {
      clearMessages();
      await attempt(send, `Unblocked ${name}.`, fallback);
    },
    success,
    refresh: async () => {
      setRefreshing(true);
      try {
        await list.refetch();
      } finally {
        setRefreshing(false);
      }
    },
  };
}
