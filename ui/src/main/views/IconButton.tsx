import clsx from 'clsx';
import type { ReactNode } from 'react';

// A square button with only an icon, named by its tooltip; a destructive one warns on hover.
export function IconButton({
  label,
  onClick,
  destructive = false,
  large = false,
  className,
  children,
}: {
  label: string;
  onClick: () => void;
  destructive?: boolean;
  large?: boolean;
  className?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className={clsx(
        'grid place-items-center rounded text-text-mid transition',
        large ? 'h-8 w-8' : 'h-7 w-7',
        destructive ? 'hover:bg-signal-rec/15 hover:text-signal-rec' : 'hover:bg-bg-hover',
        className,
      )}
    >
      {children}
    </button>
  );
}
