import clsx from 'clsx';
import { ChevronDown } from 'lucide-react';
import type { ReactNode, SelectHTMLAttributes } from 'react';

// A list in the theme's colours: the web view's own drawing of a list ignores them, so the list
// is drawn plain and carries its own arrow.
export function SelectField({
  className,
  children,
  ...props
}: SelectHTMLAttributes<HTMLSelectElement> & { children: ReactNode }) {
  return (
    <div className={clsx('relative', className)}>
      <select
        {...props}
        className="h-9 w-full appearance-none rounded-md border border-line-base bg-bg-base pr-8 pl-3 text-[13px] text-text-high focus:border-accent focus:outline-none"
      >
        {children}
      </select>
      <ChevronDown
        size={14}
        className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-text-low"
      />
    </div>
  );
}
