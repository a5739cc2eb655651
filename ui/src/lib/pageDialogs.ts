// Small modal dialogs drawn by the page itself. They stand in for the
// window's native message, confirmation and file dialogs when the page is
// served over HTTP. Plain DOM so they work before (and outside) React.
//
// Keyboard: Enter activates the focused button (or the default one from a
// text field), Escape cancels, Tab stays inside the dialog.

type Kind = "info" | "warning" | "error";

interface ButtonSpec<T> {
  label: string;
  value: T;
  primary?: boolean;
}

interface DialogSpec<T> {
  title: string;
  message: string;
  kind?: Kind;
  role: "dialog" | "alertdialog";
  buttons: ButtonSpec<T>[];
  /** Returned on Escape. */
  cancelValue: T;
  input?: { label: string; initial: string };
}

let counter = 0;

const KIND_ACCENT: Record<Kind, string> = {
  info: "border-t-blue-600",
  warning: "border-t-amber-500",
  error: "border-t-red-600",
};

function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(
    root.querySelectorAll<HTMLElement>("button, input, [tabindex]:not([tabindex='-1'])"),
  ).filter((n) => !n.hasAttribute("disabled"));
}

function openDialog<T>(spec: DialogSpec<T>): Promise<{ value: T; input: string }> {
  return new Promise((resolve) => {
    const id = `page-dialog-${++counter}`;
    const previousFocus = document.activeElement as HTMLElement | null;
    const previousOverflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";

    const backdrop = el("div", "fixed inset-0 z-[1000] flex items-center justify-center bg-slate-900/40 p-4");
    const panel = el(
      "div",
      `w-full max-w-md rounded-lg border border-slate-200 border-t-4 bg-white shadow-xl ${KIND_ACCENT[spec.kind ?? "info"]}`,
    );
    panel.tabIndex = -1;
    panel.setAttribute("role", spec.role);
    panel.setAttribute("aria-modal", "true");
    panel.setAttribute("aria-labelledby", `${id}-title`);
    panel.setAttribute("aria-describedby", `${id}-message`);

    const body = el("div", "space-y-3 p-5");
    const title = el("h2", "text-base font-semibold text-slate-900", spec.title);
    title.id = `${id}-title`;
    const message = el("p", "whitespace-pre-line text-sm text-slate-700", spec.message);
    message.id = `${id}-message`;
    body.append(title, message);

    let input: HTMLInputElement | null = null;
    if (spec.input) {
      const label = el("label", "block text-sm font-medium text-slate-700", spec.input.label);
      input = el(
        "input",
        "mt-1 block h-8 w-full rounded-md border border-slate-300 px-2 font-mono text-sm focus:border-blue-500 focus:outline-none focus:ring-2 focus:ring-blue-500/40",
      );
      input.type = "text";
      input.id = `${id}-input`;
      input.value = spec.input.initial;
      input.spellcheck = false;
      label.htmlFor = input.id;
      body.append(label, input);
    }

    const footer = el("div", "flex justify-end gap-2 rounded-b-lg border-t border-slate-200 bg-slate-50 px-5 py-3");
    let primaryButton: HTMLButtonElement | null = null;
    for (const b of spec.buttons) {
      const btn = el(
        "button",
        b.primary
          ? "h-8 rounded-md bg-blue-600 px-3 text-sm font-medium text-white hover:bg-blue-700 focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500 focus-visible:ring-offset-1"
          : "h-8 rounded-md border border-slate-300 bg-white px-3 text-sm font-medium text-slate-800 shadow-sm hover:bg-slate-50 focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500 focus-visible:ring-offset-1",
        b.label,
      );
      btn.type = "button";
      btn.addEventListener("click", () => close(b.value));
      if (b.primary) primaryButton = btn;
      footer.append(btn);
    }

    panel.append(body, footer);
    backdrop.append(panel);

    let closed = false;
    function close(value: T) {
      if (closed) return;
      closed = true;
      const typed = input?.value ?? "";
      backdrop.remove();
      document.body.style.overflow = previousOverflow;
      previousFocus?.focus?.();
      resolve({ value, input: typed });
    }

    panel.addEventListener("keydown", (ev) => {
      if (ev.key === "Escape") {
        ev.preventDefault();
        ev.stopPropagation();
        close(spec.cancelValue);
      } else if (ev.key === "Enter") {
        ev.preventDefault();
        ev.stopPropagation();
        const active = document.activeElement;
        if (active instanceof HTMLButtonElement && panel.contains(active)) active.click();
        else primaryButton?.click();
      } else if (ev.key === "Tab") {
        const items = focusables(panel);
        if (items.length === 0) return;
        const first = items[0];
        const last = items[items.length - 1];
        if (ev.shiftKey && document.activeElement === first) {
          ev.preventDefault();
          last.focus();
        } else if (!ev.shiftKey && document.activeElement === last) {
          ev.preventDefault();
          first.focus();
        }
      }
    });
    // A click on the backdrop outside the panel counts as cancel.
    backdrop.addEventListener("mousedown", (ev) => {
      if (ev.target === backdrop) close(spec.cancelValue);
    });

    document.body.append(backdrop);
    (input ?? primaryButton ?? panel).focus();
    if (input) input.select();
  });
}

export async function pageMessage(
  text: string,
  opts: { title?: string; kind?: Kind } = {},
): Promise<void> {
  await openDialog({
    title: opts.title ?? "Tamro",
    message: text,
    kind: opts.kind,
    role: opts.kind === "info" ? "dialog" : "alertdialog",
    buttons: [{ label: "OK", value: undefined, primary: true }],
    cancelValue: undefined,
  });
}

export async function pageConfirm(
  text: string,
  opts: { title?: string; kind?: Kind } = {},
): Promise<boolean> {
  const { value } = await openDialog({
    title: opts.title ?? "Please confirm",
    message: text,
    kind: opts.kind ?? "warning",
    role: "alertdialog",
    buttons: [
      { label: "Cancel", value: false },
      { label: "OK", value: true, primary: true },
    ],
    cancelValue: false,
  });
  return value;
}

export async function pagePrompt(
  text: string,
  opts: { title: string; label: string; initial?: string },
): Promise<string | null> {
  const { value, input } = await openDialog({
    title: opts.title,
    message: text,
    role: "dialog",
    buttons: [
      { label: "Cancel", value: false },
      { label: "OK", value: true, primary: true },
    ],
    cancelValue: false,
    input: { label: opts.label, initial: opts.initial ?? "" },
  });
  return value ? input : null;
}
