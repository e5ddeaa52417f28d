import clsx from 'clsx';

export function EngineTile({
  active,
  title,
  desc,
  onClick,
}: {
  active: boolean;
  title: string;
  desc: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={clsx(
        'rounded-md border p-3 text-left transition-colors',
        active ? 'border-accent bg-bg-raised' : 'border-line-base hover:border-line-strong',
      )}
    >
      <div className="text-[13px] font-medium text-text-high">{title}</div>
      <div className="mt-0.5 text-[12px] text-text-mid">{desc}</div>
    </button>
  );
}
