import { zodResolver } from "@hookform/resolvers/zod";
import { useState } from "react";
import { useForm } from "react-hook-form";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { FieldHint } from "@/components/ui/label";
import { FormField } from "@/components/form-field";
import {
  type SessionError,
  type SessionUser,
  updateEmail,
  updateName,
  updatePassword,
} from "@/lib/session/session";
import { type ProfileValues, profileChanges, profileSchema } from "./profile-rules";

interface ProfileDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  user: SessionUser;
}

export function ProfileDialog({ open, onOpenChange, user }: ProfileDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-md">
        <DialogHeader>
          <DialogTitle>Edit profile</DialogTitle>
          <DialogDescription>Update your display name, email, or password.</DialogDescription>
        </DialogHeader>
        {/* Mounted only while open, so every opening starts from the user's current values. */}
        {open && <ProfileForm user={user} onSaved={() => onOpenChange(false)} />}
      </DialogContent>
    </Dialog>
  );
}

// The three password fields: name, id, label and autocomplete hint.
const passwordFieldRows = [
  ["currentPassword", "profile-current-password", "Current password", "current-password"],
  ["newPassword", "profile-new-password", "New password", "new-password"],
  ["confirmNewPassword", "profile-confirm-password", "Confirm new password", "new-password"],
] as const;

// The password rules look at all three fields, so a change to one tests the others again.
const passwordFields = passwordFieldRows.map(([name]) => name);

function ProfileForm({ user, onSaved }: { user: SessionUser; onSaved: () => void }) {
  // The values the dialog opened with; a later refresh of the session does not move them, so a
  // save always compares against what the user saw.
  const [opened] = useState(() => ({ name: user.name, email: user.email }));
  const [error, setError] = useState<string | null>(null);
  const form = useForm<ProfileValues>({
    resolver: zodResolver(profileSchema),
    defaultValues: { ...opened, currentPassword: "", newPassword: "", confirmNewPassword: "" },
  });
  const { errors, isSubmitting } = form.formState;

  const save = form.handleSubmit(
    async (values) => {
      setError(null);
      const changes = profileChanges(opened, values);
      if (changes.name === null && changes.email === null && changes.password === null) {
        setError("No changes to save.");
        return;
      }
      // One step after another; a step that succeeded stays saved when a later one fails.
      const steps: Array<[() => Promise<SessionError | null>, string]> = [];
      const { name, email, password } = changes;
      if (name !== null) steps.push([() => updateName(name), "Name update failed."]);
      if (email !== null) steps.push([() => updateEmail(email), "Email update failed."]);
      if (password !== null) {
        steps.push([
          () => updatePassword(password.current, password.next),
          "Password update failed.",
        ]);
      }
      for (const [step, fallback] of steps) {
        try {
          const failure = await step();
          if (failure) {
            setError(failure.message || fallback);
            return;
          }
        } catch (thrown) {
          setError((thrown instanceof Error && thrown.message) || fallback);
          return;
        }
      }
      toast.success("Your profile has been updated.");
      onSaved();
    },
    () => setError(null),
  ); // a save stopped by the field rules says nothing about the last one

  return (
    <form noValidate onSubmit={save} className="flex flex-col gap-5">
      <FormField
        id="profile-name"
        label="Display name"
        type="text"
        autoComplete="name"
        error={errors.name?.message}
        {...form.register("name")}
      />
      <FormField
        id="profile-email"
        label="Email"
        type="email"
        autoComplete="email"
        error={errors.email?.message}
        {...form.register("email")}
      />
      <div className="flex items-center gap-3 text-xs text-muted-foreground" role="separator">
        <span className="h-px flex-1 bg-border" />
        Change password
        <span className="h-px flex-1 bg-border" />
      </div>
      <FieldHint>Leave password fields empty to keep your current password.</FieldHint>
      {passwordFieldRows.map(([name, id, label, autoComplete]) => (
        <FormField
          key={name}
          id={id}
          label={label}
          type="password"
          autoComplete={autoComplete}
          error={errors[name]?.message}
          {...form.register(name, { deps: passwordFields })}
        />
      ))}
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <Button type="submit" className="w-full" disabled={isSubmitting}>
        {isSubmitting ? "Saving…" : "Save changes"}
      </Button>
    </form>
  );
}
