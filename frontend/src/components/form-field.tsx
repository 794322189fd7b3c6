import type { ComponentProps } from "react";
import { Input } from "@/components/ui/input";
import { FieldError, Label } from "@/components/ui/label";
import { cn } from "@/lib/utils";

interface FormFieldProps extends ComponentProps<typeof Input> {
  id: string;
  label: string;
  /** The failed rule's message; colours the label and the input as well. */
  error?: string;
}

/** A labelled input with its error text under it, 8 px apart. */
export function FormField({ id, label, error, ...input }: FormFieldProps) {
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor={id} className={cn(error && "text-destructive")}>
        {label}
      </Label>
      <Input id={id} aria-invalid={error ? true : undefined} {...input} />
      {error && <FieldError>{error}</FieldError>}
    </div>
  );
}
