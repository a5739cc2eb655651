import * as Dialog from "@radix-ui/react-dialog";
import type { ReactNode } from "react";
import { Link } from "react-router";
import { Badge, Button, buttonClasses, Card, CardBody, CardHeader, PageHeader, type Tone } from "../../components/ui";
import { askConfirmation } from "../../lib/platform";
import { focusNextStop } from "../../shell/enterNavigation";

/** A settings screen's header, with the way back to the settings hub unless the screen puts its own action there. */
export function SettingsHeader({
  title,
  subtitle,
  actions,
  back = true,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  back?: boolean;
}) {
  return (
    <PageHeader
      title={title}
      subtitle={subtitle}
      actions={
        <>
          {back && (
            <Link to="/settings" className={buttonClasses("ghost")}>
              ← Settings
            </Link>
          )}
          {actions}
        </>
      }
    />
  );
}

/**
 * Enter on a check box or switch moves on to the next field, as it does from
 * a text field; Space still toggles it.
 */
export function enterWalks(ev: React.KeyboardEvent<HTMLElement>) {
  if (ev.key !== "Enter" || ev.shiftKey || ev.ctrlKey || ev.altKey || ev.metaKey) return;
  ev.preventDefault();
  focusNextStop(ev.currentTarget);
}

/** A check box with its label on the right; Enter walks on. */
export function CheckRow({
  label,
  checked,
  onChange,
  role,
  hint,
  autoFocus,
  disabled,
}: {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  role?: "switch";
  hint?: ReactNode;
  autoFocus?: boolean;
  disabled?: boolean;
}) {
  return (
    <div className="flex flex-col gap-1">
      <label className="flex items-center gap-2 text-sm text-slate-800">
        <input
          type="checkbox"
          role={role}
          className="size-4 accent-blue-600"
          checked={checked}
          disabled={disabled}
          autoFocus={autoFocus}
          onChange={(e) => onChange(e.target.checked)}
          onKeyDown={enterWalks}
        />
        {label}
      </label>
      {hint && <div className="pl-6 text-xs text-slate-600">{hint}</div>}
    </div>
  );
}

/** A label and its value in a status card. */
export function StatusRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex gap-3 text-sm">
      <dt className="w-36 shrink-0 text-slate-600">{label}</dt>
      <dd className="min-w-0 font-medium break-all text-slate-900">{children}</dd>
    </div>
  );
}

/** A centred modal with a title, its body and a footer of buttons; Escape or the backdrop close it unless busy. */
export function Modal({
  title,
  onClose,
  busy = false,
  footer,
  children,
}: {
  title: string;
  onClose: () => void;
  busy?: boolean;
  footer?: ReactNode;
  children: ReactNode;
}) {
  return (
    <Dialog.Root open onOpenChange={(open) => !open && !busy && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-slate-900/40" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex max-h-[90vh] w-[min(36rem,95vw)] -translate-x-1/2 -translate-y-1/2 flex-col rounded-xl border border-slate-200 bg-white shadow-2xl focus:outline-none">
          <div className="border-b border-slate-200 px-5 py-4">
            <Dialog.Title className="text-base font-semibold text-slate-900">{title}</Dialog.Title>
            <Dialog.Description className="sr-only">{title}</Dialog.Description>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4 text-sm text-slate-800">{children}</div>
          {footer && (
            <div className="flex justify-end gap-2 rounded-b-xl border-t border-slate-200 bg-slate-50 px-5 py-3">{footer}</div>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/**
 * The status card of an outside service (e-mail, WhatsApp, e-invoice): its
 * badge, the saved settings once configured (`rows`, null before), else a
 * hint on how to begin; "Could not load" when the status read failed.
 */
export function ServiceStatusCard({
  badge,
  tone,
  failed,
  rows,
  hint,
}: {
  badge: ReactNode;
  tone: Tone;
  failed: boolean;
  rows: [string, ReactNode][] | null;
  hint: ReactNode;
}) {
  return (
    <Card>
      <CardHeader
        title="Status"
        trailing={
          <Badge tone={tone} size="md">
            {badge}
          </Badge>
        }
      />
      <CardBody>
        {failed ? (
          <p className="text-sm text-slate-600">Could not load</p>
        ) : rows ? (
          <dl className="flex flex-col gap-1.5">
            {rows.map(([label, value]) => (
              <StatusRow key={label} label={label}>
                {value}
              </StatusRow>
            ))}
          </dl>
        ) : (
          <p className="text-sm text-slate-700">{hint}</p>
        )}
      </CardBody>
    </Card>
  );
}

type Run = { mutate: () => void; isPending: boolean };

/**
 * The footer of a service's settings form: once configured, "Clear
 * configuration" (asked first) and "🔍 Test connection" where the service
 * has one; then the save button, which submits the form.
 */
export function ServiceFormActions({
  configured,
  clearQuestion,
  clear,
  test,
  saving,
  saveLabel,
}: {
  configured: boolean;
  clearQuestion: string;
  clear: Run;
  test?: Run;
  saving: boolean;
  saveLabel: string;
}) {
  return (
    <div className="flex flex-wrap justify-end gap-2 rounded-b-xl border-t border-slate-200 bg-slate-50 px-5 py-3">
      {configured && (
        <>
          <Button
            variant="danger"
            disabled={clear.isPending}
            onClick={async () => {
              if (await askConfirmation(clearQuestion)) clear.mutate();
            }}
          >
            Clear configuration
          </Button>
          {test && (
            <Button variant="secondary" disabled={test.isPending} onClick={() => test.mutate()}>
              {test.isPending ? "Testing…" : "🔍 Test connection"}
            </Button>
          )}
        </>
      )}
      <Button type="submit" disabled={saving}>
        {saving ? "Saving…" : saveLabel}
      </Button>
    </div>
  );
}
