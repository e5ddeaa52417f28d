export function StatCard({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-xl border border-line-subtle bg-bg-panel p-4">
      <div className="text-[11px] uppercase tracking-wider text-text-low">{label}</div>
      <div className="mt-1.5 font-mono text-[22px] font-semibold text-text-high">{value}</div>
    </div>
  );
}
