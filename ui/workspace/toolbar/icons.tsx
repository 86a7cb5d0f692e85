// Line icons of the toolbar buttons, drawn in the current text colour.
const line = { stroke: 'currentColor', strokeWidth: 1.5, strokeLinecap: 'round', strokeLinejoin: 'round', fill: 'none' } as const;

function Icon({ children }: { children: React.ReactNode }) {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" {...line}>
      {children}
    </svg>
  );
}

export const CopyIcon = () => (
  <Icon>
    <rect x="5.25" y="5.25" width="8" height="8" rx="2" />
    <path d="M10.5 3.25A1.75 1.75 0 0 0 8.75 2H4a2 2 0 0 0-2 2v4.75A1.75 1.75 0 0 0 3.25 10.5" />
  </Icon>
);

export const RevealIcon = () => (
  <Icon>
    <path d="M1.75 4.25a1.5 1.5 0 0 1 1.5-1.5h2.5l1.5 1.5h5.5a1.5 1.5 0 0 1 1.5 1.5v5.75a1.5 1.5 0 0 1-1.5 1.5h-9.5a1.5 1.5 0 0 1-1.5-1.5z" />
    <path d="M6.5 9.25h3.5M8.75 7.5l1.75 1.75-1.75 1.75" />
  </Icon>
);

export const SearchIcon = () => (
  <Icon>
    <circle cx="7" cy="7" r="4.25" />
    <path d="M10.25 10.25L13.75 13.75" />
  </Icon>
);

export const EditIcon = () => (
  <Icon>
    <path d="M10.5 2.75l2.75 2.75-7.5 7.5H3v-2.75z" />
    <path d="M9 4.25l2.75 2.75" />
  </Icon>
);

/** An open book: shown while editing, the button goes back to reading. */
export const ReadIcon = () => (
  <Icon>
    <path d="M8 4.25C6.75 3.25 4.75 2.75 2 2.75v9.5c2.75 0 4.75.5 6 1.5 1.25-1 3.25-1.5 6-1.5v-9.5c-2.75 0-4.75.5-6 1.5z" />
    <path d="M8 4.25v9.5" />
  </Icon>
);

export const ReviewIcon = () => (
  <Icon>
    <path d="M4.5 2.5v11M2.5 5h4" />
    <path d="M9.5 11h4" />
    <circle cx="11.5" cy="5" r="2" />
  </Icon>
);

export const FocusIcon = () => (
  <Icon>
    <path d="M2.25 5.5V3.75a1.5 1.5 0 0 1 1.5-1.5H5.5M10.5 2.25h1.75a1.5 1.5 0 0 1 1.5 1.5V5.5M13.75 10.5v1.75a1.5 1.5 0 0 1-1.5 1.5H10.5M5.5 13.75H3.75a1.5 1.5 0 0 1-1.5-1.5V10.5" />
    <circle cx="8" cy="8" r="2" />
  </Icon>
);

export const SettingsIcon = () => (
  <Icon>
    <circle cx="8" cy="8" r="2.25" />
    <path d="M8 1.75v1.5M8 12.75v1.5M1.75 8h1.5M12.75 8h1.5M3.6 3.6l1.05 1.05M11.35 11.35l1.05 1.05M3.6 12.4l1.05-1.05M11.35 4.65l1.05-1.05" />
  </Icon>
);
