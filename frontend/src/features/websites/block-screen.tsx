import { BanIcon, LockIcon, RefreshCwIcon } from "lucide-react";
import type { UseMutationResult, UseQueryResult } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import axios from "axios";
import { type ReactNode, useEffect, useState } from "react";
import { BridgeAlert } from "@/components/bridge/bridge-alert";
import { Button } from "@/components/ui/button";
import { UnblockButton, useBlockStatus } from "@/features/unblock/unblock-button";
import { formatApiError } from "@/lib/block-lists/format-api-error";
import type { DailyWindow } from "./daily-window";

// What the websites and software screens share: the page column, the "Block" button, the two
// message lines, the list with its Refresh button, one blocked entry, and the state around them.

export function BlockScreen({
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

export function MessageLines({ error, success }: { error: string | null; success: string | null }) {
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
export function BlockButton({ disabled, onClick }: { disabled: boolean; onClick: () => void }) {
  return (
    <Button variant="destructive" className="w-full" disabled={disabled} onClick={onClick}>
      <LockIcon />
      Block
    </Button>
  );
}

export function BlockList({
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
  resourceKind: "website" | "software";
  busy: boolean;
  onRemove: () => Promise<void>;
}

export function BlockRow({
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
export function useListScreen({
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
    (failure) => axios.isAxiosError(failure) && failure.response?.status === 401,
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
