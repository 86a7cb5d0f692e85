// The settings button's gear, drawn in the current text colour.
export function SettingsIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" fill="none" aria-hidden="true">
      <path
        d="M6.6 1.75h2.8l.4 1.9 1.3.75 1.85-.6 1.4 2.4-1.45 1.3v1.5l1.45 1.3-1.4 2.4-1.85-.6-1.3.75-.4 1.9H6.6l-.4-1.9-1.3-.75-1.85.6-1.4-2.4L3.1 8.75v-1.5L1.65 5.95l1.4-2.4 1.85.6 1.3-.75z"
        stroke="currentColor"
        strokeWidth="1.4"
        strokeLinejoin="round"
      />
      <circle cx="8" cy="8" r="2.1" stroke="currentColor" strokeWidth="1.4" />
    </svg>
  );
}
