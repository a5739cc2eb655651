import { useEffect, useRef, type MouseEvent } from "react";
import { toast } from "sonner";
import { commands } from "../api/client";
import { Button } from "../components/ui/Button";
import { Card, CardBody, CardHeader, PageHeader } from "../components/ui/display";
import { errorMessage } from "../lib/bridge";
import { printWindow, saveFileDialog } from "../lib/platform";
import { userManual, type ManualSection } from "../help/manual";

/** Asks where to save the manual PDF the program carries and writes it there; a cancelled dialog does nothing. */
export async function saveManualPdf(): Promise<void> {
  try {
    const path = await saveFileDialog({
      title: "Save user manual",
      defaultPath: "Tamro-User-Manual.pdf",
      filters: [{ name: "PDF", extensions: ["pdf"] }],
    });
    if (path === null) return;
    const written = await commands.saveUserManualPdf(path);
    toast.success("Manual saved", { description: written });
  } catch (e) {
    toast.error("Could not save PDF", { description: errorMessage(e) });
  }
}

/** Brings a section's card to the top of the view without changing the address, and puts the focus on it. */
function jumpTo(ev: MouseEvent<HTMLAnchorElement>, id: string) {
  ev.preventDefault();
  const target = document.getElementById(id);
  if (!target) return;
  target.scrollIntoView({ behavior: "smooth", block: "start" });
  target.focus({ preventScroll: true });
}

function SectionCard({ section, number }: { section: ManualSection; number: number }) {
  const headingId = `${section.id}-title`;
  return (
    <section
      id={section.id}
      tabIndex={-1}
      aria-labelledby={headingId}
      className="scroll-mt-4 rounded-xl border border-slate-200 bg-white shadow-sm outline-none focus-visible:ring-2 focus-visible:ring-blue-600 print:break-inside-avoid print:shadow-none"
    >
      <div className="border-b border-slate-200 px-5 py-3.5">
        <h2 id={headingId} className="text-lg font-semibold text-slate-900">
          {number}. {section.icon} {section.title}
        </h2>
        <p className="mt-2 inline-block rounded-full bg-blue-50 px-3 py-1 text-xs font-medium text-blue-800">
          📍 कहाँ मिलेगा: {section.where}
        </p>
      </div>
      <div className="space-y-3 px-5 py-4 text-sm leading-relaxed text-slate-800">
        {section.intro && <p>{section.intro}</p>}
        <ol className="space-y-2">
          {section.steps.map((step, i) => (
            <li key={i} className="flex gap-3">
              <span
                aria-hidden="true"
                className="mt-0.5 flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-slate-200 text-xs font-semibold text-slate-700"
              >
                {i + 1}
              </span>
              <span>{step}</span>
            </li>
          ))}
        </ol>
        {section.tips && section.tips.length > 0 && (
          <div className="space-y-1 rounded-lg border border-amber-200 bg-amber-50 px-4 py-3 text-amber-900">
            {section.tips.map((tip, i) => (
              <p key={i}>💡 {tip}</p>
            ))}
          </div>
        )}
      </div>
    </section>
  );
}

/** The built-in user manual: contents, one card per task, printing and the manual PDF. */
export function HelpPage() {
  const { title, subtitle, sections } = userManual;
  // The page opens on its contents: Tab walks the topics, Enter jumps to one.
  const contents = useRef<HTMLElement>(null);
  useEffect(() => {
    contents.current?.querySelector<HTMLElement>("a")?.focus({ preventScroll: true });
  }, []);
  return (
    <div className="mx-auto max-w-[64rem] space-y-5 p-6" data-print-document="manual">
      <PageHeader
        title={title}
        subtitle={subtitle}
        actions={
          <div className="flex gap-2 print:hidden">
            <Button variant="secondary" onClick={() => void saveManualPdf()}>
              📄 Download PDF
            </Button>
            <Button variant="secondary" onClick={() => void printWindow()}>
              🖨️ Print
            </Button>
          </div>
        }
      />
      <Card className="print:hidden">
        <CardHeader title="विषय-सूची — जिस काम की मदद चाहिए उस पर click करें" />
        <CardBody>
          <nav aria-label="Manual contents" ref={contents}>
            <ul className="grid grid-cols-1 gap-x-4 gap-y-1 sm:grid-cols-2 lg:grid-cols-3">
              {sections.map((s) => (
                <li key={s.id}>
                  <a
                    href={`#${s.id}`}
                    onClick={(ev) => jumpTo(ev, s.id)}
                    className="block rounded px-2 py-1 text-sm text-blue-800 hover:bg-blue-50 hover:underline focus-visible:outline-2 focus-visible:outline-blue-600"
                  >
                    {s.icon} {s.title}
                  </a>
                </li>
              ))}
            </ul>
          </nav>
        </CardBody>
      </Card>
      {sections.map((s, i) => (
        <SectionCard key={s.id} section={s} number={i + 1} />
      ))}
      <p className="pb-4 text-center text-sm text-slate-600 print:hidden">
        कोई सवाल रह गया? Settings → Store Info में दिए support contact पर पूछें।
      </p>
      {/* Room below the last card, so that a jump from the contents brings even that card to the top. */}
      <div aria-hidden className="h-[70vh] print:hidden" />
    </div>
  );
}
