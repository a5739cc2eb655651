const TITLE = "Could not load this report";

/** One table row spanning the table: the figures could not be loaded, which is not an empty period. */
export function LoadFailureRow({ colSpan = 12 }: { colSpan?: number }) {
  return (
    <tr>
      <td colSpan={colSpan} className="px-3 py-5 text-center" role="alert">
        <p className="font-semibold text-red-700">{TITLE}</p>
        <p className="mt-1 text-sm text-slate-600">
          This is a load failure, not an empty period — the figures below are not reliable. Change the date range or
          reopen the page to retry.
        </p>
      </td>
    </tr>
  );
}

/** The same notice as a block, for pages that are not one table. */
export function LoadFailureNotice() {
  return (
    <div role="alert" className="rounded-xl border border-red-200 bg-red-50 px-5 py-4">
      <p className="font-semibold text-red-700">{TITLE}</p>
      <p className="mt-1 text-sm text-slate-700">
        This is a load failure, not an empty period — the figures are not reliable. Change the date range or reopen
        the page to retry.
      </p>
    </div>
  );
}
