import { useState } from "react";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Textarea } from "@/components/ui/textarea";
import { unblockStatements } from "./statements";

export interface UnblockConfirmationProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** What is unblocked: the domain, or the program's display label. */
  targetLabel: string;
  resourceKind: "website" | "software";
  /** True while the screen is busy, the removal included: the dialog then takes no input. */
  isSubmitting: boolean;
  onConfirm: () => void;
}

function pickStatement(): string {
  return unblockStatements[Math.floor(Math.random() * unblockStatements.length)];
}

// Keys that would copy, cut or paste through the keyboard (Ctrl/Cmd with V, C, X or Insert).
const clipboardKeys = new Set(["v", "c", "x", "insert"]);

function refuse(event: { preventDefault: () => void }) {
  event.preventDefault();
}

/**
 * Asks the user to type a randomly chosen statement, character for character, before a running
 * block may be removed. The text can only be typed: paste, copy, cut and drop are refused.
 */
export function UnblockConfirmation({
  open,
  onOpenChange,
  targetLabel,
  resourceKind,
  isSubmitting,
  onConfirm,
}: UnblockConfirmationProps) {
  const [statement, setStatement] = useState(pickStatement);
  const [typed, setTyped] = useState("");
  const [wasOpen, setWasOpen] = useState(open);
  // Every opening draws again and starts from an empty text.
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) {
      setStatement(pickStatement());
      setTyped("");
    }
  }

  const matches = typed === statement;

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next && isSubmitting) return;
        onOpenChange(next);
      }}
    >
      <DialogContent className="flex max-h-[90vh] flex-col sm:max-w-lg">
        <DialogHeader>
          <DialogTitle>Unblock {targetLabel}?</DialogTitle>
          <DialogDescription>
            You chose to block this {resourceKind === "website" ? "website" : "app"} on your own
            computer. You can undo that — but only if you type the paragraph below by hand. Copy and
            paste are disabled on purpose.
          </DialogDescription>
        </DialogHeader>
        <div className="flex min-h-0 flex-col gap-3 overflow-y-auto">
          <p className="text-xs font-medium text-muted-foreground">
            Type this paragraph exactly (including punctuation):
          </p>
          <p
            aria-hidden="true"
            className="max-h-40 overflow-y-auto rounded-md border bg-muted/40 px-3 py-2 text-sm leading-relaxed"
          >
            {statement}
          </p>
          <Textarea
            aria-label="Typed paragraph"
            rows={6}
            placeholder="Type the paragraph here…"
            className="h-auto rounded-lg bg-transparent text-sm leading-relaxed"
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            spellCheck={false}
            disabled={isSubmitting}
            value={typed}
            onChange={(event) => setTyped(event.target.value)}
            onPaste={refuse}
            onCopy={refuse}
            onCut={refuse}
            onDrop={refuse}
            onKeyDown={(event) => {
              if ((event.ctrlKey || event.metaKey) && clipboardKeys.has(event.key.toLowerCase())) {
                event.preventDefault();
              }
            }}
          />
        </div>
        <DialogFooter>
          <Button variant="outline" disabled={isSubmitting} onClick={() => onOpenChange(false)}>
            Keep blocked
          </Button>
          <Button
            variant="destructive"
            disabled={isSubmitting || !matches}
            onClick={() => {
              if (matches && !isSubmitting) onConfirm();
            }}
          >
            Unblock
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
