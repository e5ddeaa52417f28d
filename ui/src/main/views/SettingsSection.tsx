import type { ReactNode } from 'react';

export function SettingsSection({
  title,
  description,
  children,
}: {
  title: string;
  description?: string;
  children: ReactNode;
}) {
  return (
    <section>
      <h2 className="text-[13px] font-medium text-text-high">{title}</h2>
      {description && <p className="mt-0.5 text-[12px] text-text-low">{description}</p>}
      <div className="mt-3 space-y-3 rounded-xl border border-line-subtle bg-bg-panel p-4">
        {children}
      </div>
    </section>
  );
}
