export type Tone = "neutral" | "slate" | "blue" | "indigo" | "violet" | "emerald" | "amber" | "red";

/** Pale background with dark text of the same hue. */
export const toneClasses: Record<Tone, string> = {
  neutral: "bg-slate-100 text-slate-600",
  slate: "bg-slate-200 text-slate-800",
  blue: "bg-blue-50 text-blue-700",
  indigo: "bg-indigo-50 text-indigo-700",
  violet: "bg-violet-50 text-violet-700",
  emerald: "bg-emerald-50 text-emerald-700",
  amber: "bg-amber-50 text-amber-800",
  red: "bg-red-50 text-red-700",
};

/** Solid dot of the hue. */
export const toneDot: Record<Tone, string> = {
  neutral: "bg-slate-400",
  slate: "bg-slate-600",
  blue: "bg-blue-500",
  indigo: "bg-indigo-500",
  violet: "bg-violet-500",
  emerald: "bg-emerald-500",
  amber: "bg-amber-500",
  red: "bg-red-500",
};

/** Value text of a stat card. */
export const toneValue: Record<Tone, string> = {
  neutral: "text-slate-800",
  slate: "text-slate-800",
  blue: "text-blue-700",
  indigo: "text-indigo-700",
  violet: "text-violet-700",
  emerald: "text-emerald-700",
  amber: "text-amber-700",
  red: "text-red-700",
};
