import { lazy } from "react";

// Charts load in chunks of their own, with the screens that draw them.
export const LastSevenDaysChart = lazy(() => import("./LastSevenDaysChart"));
export { sevenDayChart, lastSevenDaysRange, useLastSevenDays, type DayBar, type SevenDayChart } from "./lastSevenDays";
