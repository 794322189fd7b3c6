import { zodResolver } from "@hookform/resolvers/zod";
import { LockIcon } from "lucide-react";
import { type ReactNode, useState } from "react";
import { useForm } from "react-hook-form";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { FieldError, Label } from "@/components/ui/label";
import { type DailyWindow, dailyWindowSchema, defaultDailyWindow } from "./daily-window";

interface DailyWindowDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  /** What is about to be blocked, as the description names it. */
  subject: ReactNode;
  /** The screen's error text, repeated here so that it is not hidden behind the dialog. */
  error: string | null;
  submitting: boolean;
  onSubmit: (window: DailyWindow) => Promise<void>;
}

/** Asks for the daily time window of a new block; every opening starts from now to now+15 min. */
export function DailyWindowDialog({ open, ...props }: DailyWindowDialogProps) {
  const [openings, setOpenings] = useState(0);
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setOpenings((count) => count + 1);
  }
  return (
    <Dialog open={open} onOpenChange={props.onOpenChange}>
      <DialogContent className="sm:max-w-md">
        <DailyWindowForm key={openings} {...props} />
      </DialogContent>
    </Dialog>
  );
}

function DailyWindowForm({
  title,
  subject,
  error,
  submitting,
  onOpenChange,
  onSubmit,
}: Omit<DailyWindowDialogProps, "open">) {
  const form = useForm<DailyWindow>({
    resolver: zodResolver(dailyWindowSchema),
    defaultValues: defaultDailyWindow(new Date()),
  });
  const { errors } = form.formState;
  const messages = [
    ...new Set([errors.startTime?.message, errors.endTime?.message].filter(Boolean)),
  ] as string[];

  const timeField = (name: keyof DailyWindow, id: string, label: string) => (
    <div className="flex flex-col gap-2">
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        type="time"
        aria-invalid={errors[name] ? true : undefined}
        className="[&::-webkit-calendar-picker-indicator]:hidden"
        {...form.register(name)}
        disabled={submitting}
      />
    </div>
  );

  return (
    <form noValidate onSubmit={form.handleSubmit(onSubmit)} className="grid gap-4">
      <DialogHeader>
        <DialogTitle>{title}</DialogTitle>
        <DialogDescription>
          Choose the daily time window when {subject} should be blocked. This repeats every day
          until you remove the block.
        </DialogDescription>
      </DialogHeader>
      <div className="grid grid-cols-2 gap-4">
        {timeField("startTime", "daily-start-time", "Start time (daily)")}
        {timeField("endTime", "daily-end-time", "End time (daily)")}
      </div>
      {messages.length === 1 && <FieldError>{messages[0]}</FieldError>}
      {messages.length > 1 && (
        <ul className="list-disc pl-5 text-sm text-destructive">
          {messages.map((message) => (
            <li key={message}>{message}</li>
          ))}
        </ul>
      )}
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <DialogFooter>
        <Button
          type="button"
          variant="outline"
          disabled={submitting}
          onClick={() => onOpenChange(false)}
        >
          Cancel
        </Button>
        <Button type="submit" variant="destructive" disabled={submitting}>
          <LockIcon />
          Block
        </Button>
      </DialogFooter>
    </form>
  );
}
