import { forwardRef, useId } from "react";
import { Button, type ButtonProps } from "./Button";

export interface ReasonButtonProps extends ButtonProps {
  /**
   * Why the button cannot be used now. When given, the button is disabled and
   * the reason is said in text beside it, tied to it as its description: a
   * disabled button's title reaches neither the keyboard nor a screen reader.
   */
  reason?: string | null;
}

/** A button that, while it cannot be used, says why beside it. */
export const ReasonButton = forwardRef<HTMLButtonElement, ReasonButtonProps>(function ReasonButton(
  { reason, disabled, title, ...rest },
  ref,
) {
  const reasonId = useId();
  const button = (
    <Button
      ref={ref}
      {...rest}
      disabled={disabled || !!reason}
      title={reason || title}
      aria-describedby={reason ? reasonId : undefined}
    />
  );
  if (!reason) return button;
  // Kept together, so that a row that wraps never parts the reason from its button.
  return (
    <span className="inline-flex items-center gap-2">
      {button}
      <span id={reasonId} className="text-xs text-slate-600">
        {reason}
      </span>
    </span>
  );
});
