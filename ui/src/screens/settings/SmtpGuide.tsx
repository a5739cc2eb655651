import { Card, CardBody, CardHeader } from "../../components/ui";
import { SMTP_GUIDE } from "./smtpStatus";

/** "Setup guide — by provider". */
export function SmtpGuide() {
  return (
    <Card>
      <CardHeader title="Setup guide — by provider" />
      <CardBody className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
        {SMTP_GUIDE.map(([title, lines]) => (
          <section key={title}>
            <h3 className="text-sm font-semibold text-slate-900">{title}</h3>
            <ul className="mt-1 list-disc space-y-1 pl-5 text-sm text-slate-700">
              {lines.map((l) => (
                <li key={l}>{l}</li>
              ))}
            </ul>
          </section>
        ))}
      </CardBody>
    </Card>
  );
}
