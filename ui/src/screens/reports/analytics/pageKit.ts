// What the analytics pages share: the month-to-date window, amounts with a
// spaced rupee sign, the rank column.

import { type Dec } from "../../../lib/decimal";
import { monthStartText, todayText } from "../../../lib/dates";
import { formatRupees } from "../../../lib/money";

export const monthToDate = () => ({ from_date: monthStartText(), to_date: todayText() });
export const rupees = (v: string | Dec) => formatRupees(v, " ");
export const rank = <T,>(rows: T[]) => ({ id: "rank", header: "#", sortable: false, cell: (r: T) => rows.indexOf(r) + 1 });
