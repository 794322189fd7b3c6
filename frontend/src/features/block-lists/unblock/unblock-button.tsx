import { LockOpenIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { type BlockStatus, blockStatus } from "./block-status";
import { UnblockConfirmation } from "./unblock-confirmation";

/** The status of a block's daily window, worked out again every second. */
export function useBlockStatus(startTime: string, endTime: string): BlockStatus {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 1000);
    return () => clearInterval(timer);
  }, []);
  return blockStatus(startTime, endTime, now);
}

interface UnblockButtonProps {
  status: BlockStatus;
  targetLabel: string;
  resourceKind: "website" | "software";
  busy: boolean;
  /** Runs the removal; it reports its own failures and always settles. */
  onRemove: () => Promise<void>;
}

/**
 * A row's "Unblock": removes at once outside the block's daily window, and only after the typed
 * confirmation while the window is running.
 */
export function UnblockButton({
  status,
  targetLabel,
  resourceKind,
  busy,
  onRemove,
}: UnblockButtonProps) {
  const [confirming, setConfirming] = useState(false);
  // The window ended while the dialog was open: the block may now go without the statement.
  if (confirming && !status.requiresUnblockConfirmation) setConfirming(false);

  return (
    <>
      <Button
        variant="outline"
        size="sm"
        disabled={busy}
        onClick={() => {
          if (status.requiresUnblockConfirmation) setConfirming(true);
          else void onRemove();
        }}
      >
        <LockOpenIcon />
        Unblock
      </Button>
      <UnblockConfirmation
        open={confirming}
        onOpenChange={setConfirming}
        targetLabel={targetLabel}
        resourceKind={resourceKind}
        isSubmitting={busy}
        onConfirm={async () => {
          await onRemove();
          setConfirming(false);
        }}
      />
    </>
  );
}
