// Small line icons of the window chrome, drawn in the current text colour.

export function SidebarIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" fill="none" aria-hidden="true">
      <rect x="1.75" y="2.75" width="12.5" height="10.5" rx="2.5" stroke="currentColor" strokeWidth="1.5" />
      <path d="M6 3v10" stroke="currentColor" strokeWidth="1.5" />
    </svg>
  );
}

export function CloseIcon() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
      <path d="M2 2l6 6M8 2l-6 6" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
    </svg>
  );
}

/** A sheet with a folded corner, three text lines and an accent leaf on its top edge. */
export function DocumentIcon({ size = 56 }: { size?: number }) {
  return (
    <svg className="document-icon breathe" width={size} height={size} viewBox="0 0 56 56" aria-hidden="true">
      <path
        d="M15 8.5h18.5L43 18v28a3.5 3.5 0 0 1-3.5 3.5h-24.5A3.5 3.5 0 0 1 11.5 46V12A3.5 3.5 0 0 1 15 8.5z"
        fill="var(--paper)"
        stroke="var(--text-muted)"
        strokeWidth="1.8"
        strokeLinejoin="round"
      />
      <path d="M33.5 8.5V15a3 3 0 0 0 3 3H43" fill="none" stroke="var(--text-muted)" strokeWidth="1.8" strokeLinejoin="round" />
      <path d="M18 26h19M18 32h19M18 38h12" stroke="var(--text-faint)" strokeWidth="2" strokeLinecap="round" />
      <path d="M20 8.6c1.2-4.8 5.6-6.9 10-5.9-1 4.4-5 7-10 5.9z" fill="var(--accent)" />
      <path d="M20.5 8.4c2.4-1.9 4.6-3.2 7.2-4.2" stroke="var(--accent-on)" strokeWidth="0.9" strokeLinecap="round" opacity="0.7" />
    </svg>
  );
}
