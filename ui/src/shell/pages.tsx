import { isRouteErrorResponse, Link, useLocation, useRouteError } from "react-router";
import { buttonClasses, Card, CardBody, CardHeader, PageHeader } from "../components/ui";
import { cn } from "../lib/cn";

/** Drawn in the main area for any address the route table does not know. */
export function NotFoundPage() {
  return (
    <div className="p-6">
      <Card className="max-w-[42rem]">
        <CardHeader title="Page not found" />
        <CardBody className="flex flex-col items-start gap-4">
          <p className="text-sm text-slate-600">
            There is no screen at this address. Pick a screen from the menu on the left, or go back to the dashboard.
          </p>
          <Link to="/" className={buttonClasses("secondary", "sm")}>
            ← Go home
          </Link>
        </CardBody>
      </Card>
    </div>
  );
}

function errorText(error: unknown): string {
  if (isRouteErrorResponse(error)) return `${error.status} ${error.statusText}`;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error && typeof (error as { message?: unknown }).message === "string")
    return (error as { message: string }).message;
  return String(error);
}

/**
 * Shown when drawing a screen fails with an exception: inside the shell for
 * a screen (the sidebar stays usable), or over the whole window when the
 * shell itself failed.
 */
export function ErrorPage({ fullWindow = false }: { fullWindow?: boolean }) {
  const error = useRouteError();
  const location = useLocation();
  return (
    <div className={cn("p-6", fullWindow && "flex min-h-full items-center justify-center bg-slate-50")}>
      <Card className="w-full max-w-[42rem]">
        <CardHeader title="Something went wrong" subtitle="This screen could not be shown." />
        <CardBody className="flex flex-col items-start gap-4">
          <p className="text-sm text-slate-600">
            Nothing was saved or changed by this failure. Go back to the start, or try the screen again; if it keeps
            failing, note the message below for support.
          </p>
          <pre className="max-w-full overflow-auto rounded-md bg-slate-100 px-3 py-2 font-mono text-xs whitespace-pre-wrap text-red-700">
            {errorText(error)}
          </pre>
          <div className="flex gap-2">
            {fullWindow ? (
              <a href="/" className={buttonClasses("primary", "sm")}>
                ← Go home
              </a>
            ) : (
              <Link to="/" className={buttonClasses("primary", "sm")}>
                ← Go home
              </Link>
            )}
            <a href={location.pathname + location.search} className={buttonClasses("secondary", "sm")}>
              Try again
            </a>
          </div>
        </CardBody>
      </Card>
    </div>
  );
}

/** A route whose screen arrives in a later release. */
export function ComingSoonPage({ title, links = [] }: { title: string; links?: [path: string, title: string][] }) {
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader title={title} />
      <Card className="max-w-[42rem]">
        <CardBody className="flex flex-col items-start gap-3">
          <p className="text-sm text-slate-700">
            <strong>{title}</strong> is coming in a later release.
          </p>
          {links.length > 0 && (
            <ul className="flex flex-col gap-1 text-sm">
              {links.map(([to, name]) => (
                <li key={to}>
                  <Link to={to} className="font-medium text-blue-700 hover:underline">
                    {name} →
                  </Link>
                </li>
              ))}
            </ul>
          )}
          <Link to="/" className="text-sm font-medium text-blue-700 hover:underline">
            ← Go home
          </Link>
        </CardBody>
      </Card>
    </div>
  );
}
