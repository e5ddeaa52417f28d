// The navigation column of the main layout, with the engine and the hotkey in its footer.
import clsx from 'clsx';
import { Activity, BookOpen, Boxes, CircleUser, History, Settings2, type LucideIcon } from 'lucide-react';
import { useAppStore, type PageId } from './store';

export interface NavItem {
  id: PageId;
  label: string;
  icon: LucideIcon;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { id: 'dashboard', label: 'Dashboard', icon: Activity },
  { id: 'history', label: 'History', icon: History },
  { id: 'dictionary', label: 'Dictionary', icon: BookOpen },
  { id: 'models', label: 'Models', icon: Boxes },
  { id: 'settings', label: 'Settings', icon: Settings2 },
  { id: 'account', label: 'Account', icon: CircleUser },
];

function capitalized(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function NavButton({ item }: { item: NavItem }) {
  const selected = useAppStore((s) => s.page === item.id);
  const setPage = useAppStore((s) => s.setPage);
  const Icon = item.icon;
  return (
    <button
      type="button"
      aria-current={selected ? 'page' : undefined}
      onClick={() => setPage(item.id)}
      className={clsx(
        'flex h-8 w-full items-center gap-2.5 rounded-md px-2.5 text-[13px] transition-colors',
        selected ? 'bg-bg-raised text-text-high' : 'text-text-mid hover:bg-bg-hover hover:text-text-high',
      )}
    >
      <Icon size={15} aria-hidden className={selected ? 'text-accent' : 'text-text-low'} />
      {item.label}
    </button>
  );
}

export function Sidebar() {
  const engine = useAppStore((s) => s.settings?.engine);
  const binding = useAppStore((s) => s.settings?.hotkeyBinding);
  return (
    <aside className="flex w-[220px] shrink-0 flex-col border-r border-line-subtle bg-bg-panel">
      <nav className="flex-1 space-y-0.5 p-2">
        {NAV_ITEMS.map((item) => (
          <NavButton key={item.id} item={item} />
        ))}
      </nav>
      <dl className="space-y-1 border-t border-line-subtle p-2.5 text-[11px] text-text-low">
        <div className="flex items-center justify-between">
          <dt>Engine</dt>
          <dd className="text-text-mid">{engine ? capitalized(engine) : '—'}</dd>
        </div>
        <div className="flex items-center justify-between">
          <dt>Hotkey</dt>
          <dd className="kbd">{binding || '—'}</dd>
        </div>
      </dl>
    </aside>
  );
}
