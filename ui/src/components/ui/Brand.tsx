import { openExternal } from "../../lib/platform";
import { cn } from "../../lib/cn";

/** The product's square mark, drawn on a 120-unit grid. */
export function Logo({ size = 32, className }: { size?: number; className?: string }) {
  return (
    <svg
      role="img"
      aria-label="Tamro"
      width={size}
      height={size}
      viewBox="0 0 120 120"
      className={cn("shrink-0", className)}
    >
      <rect x="0" y="0" width="120" height="120" rx="28" fill="#1d4ed8" />
      <rect x="50" y="22" width="20" height="76" rx="6" fill="#ffffff" />
      <rect x="22" y="50" width="76" height="20" rx="6" fill="#ffffff" />
      <circle cx="88" cy="88" r="16" fill="#16a34a" stroke="#ffffff" strokeWidth="5" />
    </svg>
  );
}

export function Wordmark({ size = 32, showTagline = false }: { size?: number; showTagline?: boolean }) {
  return (
    <div className="flex items-center gap-2">
      <Logo size={size} />
      <div className="leading-tight">
        <div className="font-bold" style={{ fontSize: size * 0.65 }}>
          <span className="text-blue-700">Tam</span>
          <span className="text-green-700">ro</span>
        </div>
        {showTagline && (
          <div className="tracking-wide text-slate-500 uppercase" style={{ fontSize: Math.max(8, size * 0.28) }}>
            Medical Store Software
          </div>
        )}
      </div>
    </div>
  );
}

/** Where the credit line leads. */
export const CREDIT_URL = "https://tamro.example/";

export function CreditLine({ compact = false, className }: { compact?: boolean; className?: string }) {
  return (
    <a
      href={CREDIT_URL}
      onClick={(ev) => openExternal(CREDIT_URL, ev)}
      className={cn("text-[11px] text-slate-600 hover:text-blue-700 hover:underline", className)}
    >
      {compact ? (
        <>
          <span className="block">Tamro pharmacy software</span>
          <span className="block">made in India</span>
        </>
      ) : (
        <>Tamro pharmacy software · made in India ↗</>
      )}
    </a>
  );
}
