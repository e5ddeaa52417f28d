import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { settingsRecord } from '../test/records';
import { NAV_ITEMS, Sidebar } from './Sidebar';
import { useAppStore } from './store';

describe('Sidebar', () => {
  it('lists the views in order and marks the one shown', async () => {
    render(<Sidebar />);
    const nav = screen.getByRole('navigation');
    const buttons = within(nav).getAllByRole('button');
    expect(buttons.map((b) => b.textContent)).toEqual([
      'Dashboard',
      'History',
      'Dictionary',
      'Models',
      'Settings',
      'Account',
    ]);
    expect(NAV_ITEMS.map((item) => item.id)).toEqual([
      'dashboard',
      'history',
      'dictionary',
      'models',
      'settings',
      'account',
    ]);
    expect(within(nav).getByRole('button', { current: 'page' })).toHaveTextContent('Dashboard');
    await userEvent.click(within(nav).getByRole('button', { name: 'Models' }));
    expect(useAppStore.getState().page).toBe('models');
    expect(within(nav).getByRole('button', { current: 'page' })).toHaveTextContent('Models');
  });

  it.each([
    ['no settings yet', null, '—', '—'],
    ['local', settingsRecord(), 'Local', 'Alt+Space'],
    ['cloud', settingsRecord({ engine: 'cloud', hotkeyBinding: 'Ctrl+Shift+F9' }), 'Cloud', 'Ctrl+Shift+F9'],
    ['no binding', { ...settingsRecord(), hotkeyBinding: undefined as unknown as string }, 'Local', '—'],
  ])('footer with %s shows %s and %s', (_name, settings, engine, hotkey) => {
    if (settings) act(() => useAppStore.getState().setSettings(settings));
    render(<Sidebar />);
    expect(screen.getByText('Engine').nextElementSibling).toHaveTextContent(engine);
    const key = screen.getByText('Hotkey').nextElementSibling;
    expect(key).toHaveTextContent(hotkey);
    expect(key).toHaveClass('kbd');
  });

  it('shows a changed engine or binding as soon as the store holds it', () => {
    act(() => useAppStore.getState().setSettings(settingsRecord()));
    render(<Sidebar />);
    act(() => useAppStore.getState().setSettings(settingsRecord({ engine: 'cloud', hotkeyBinding: 'Ctrl+F9' })));
    expect(screen.getByText('Cloud')).toBeInTheDocument();
    expect(screen.getByText('Ctrl+F9')).toBeInTheDocument();
  });
});
