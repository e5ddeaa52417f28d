import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { notice, renderView, useViewFixture } from '../../test/viewFixture';
import type { DownloadProgress, ModelInfo } from '../types';
import { ModelsView } from './ModelsView';

const shell = useViewFixture();

function model(name: string, label: string, sizeMb: number, language: string, installed = false): ModelInfo {
  return { name, label, sizeMb, language, url: `https://example.test/${name}.bin`, installed, sha256: null };
}

const CATALOGUE = [
  model('ggml-tiny.en', 'Tiny — English', 75, 'en'),
  model('ggml-base.en', 'Base — English', 142, 'en', true),
  model('ggml-small', 'Small — Multilingual', 466, 'multi'),
  model('ggml-medium', 'Medium — Multilingual', 1500, 'multi'),
  model('ggml-large-v3', 'Large v3 — Multilingual', 3100, 'multi'),
];

function row(label: string): HTMLElement {
  return screen.getByText(label).parentElement!.parentElement as HTMLElement;
}

function progress(name: string, bytes: number, total: number, changes: Partial<DownloadProgress> = {}) {
  return { name, bytes, total, done: false, error: null, ...changes };
}

describe('ModelsView', () => {
  it('lists the catalogue with sizes, languages and install state', async () => {
    shell().reply('list_models', CATALOGUE);
    await renderView(<ModelsView />);
    for (const [label, size, language] of [
      ['Tiny — English', '75 MB', 'English'],
      ['Small — Multilingual', '466 MB', 'Multilingual'],
      ['Medium — Multilingual', '1.5 GB', 'Multilingual'],
      ['Large v3 — Multilingual', '3.0 GB', 'Multilingual'],
    ]) {
      expect(within(row(label)).getByText(size)).toBeInTheDocument();
      expect(within(row(label)).getByText(language)).toBeInTheDocument();
    }
    expect(row('Base — English').textContent).toContain(' Installed');
    expect(within(row('Tiny — English')).getByRole('button').textContent).toBe(' Download');
  });

  it('follows every report: percent, total 0, cancel, done', async () => {
    shell().reply('list_models', CATALOGUE);
    shell().reply('download_model', null);
    shell().reply('cancel_download', null);
    await renderView(<ModelsView />);
    expect(shell().subscriptions('model-download')).toBe(1);
    await userEvent.click(within(row('Tiny — English')).getByRole('button', { name: 'Download' }));
    expect(shell().callsTo('download_model')).toEqual([{ name: 'ggml-tiny.en' }]);
    expect(within(row('Tiny — English')).getByRole('button')).toHaveTextContent('Download');

    act(() => shell().emit('model-download', progress('ggml-tiny.en', 426, 1000)));
    expect(within(row('Tiny — English')).getByRole('button').textContent).toBe('43% — Cancel');
    expect(within(row('Tiny — English')).getByRole('progressbar')).toHaveStyle({ width: '42.6%' });

    act(() => shell().emit('model-download', progress('ggml-small', 5000, 0)));
    expect(within(row('Small — Multilingual')).getByRole('button').textContent).toBe('0% — Cancel');
    expect(within(row('Small — Multilingual')).getByRole('progressbar')).toHaveStyle({ width: '0.0%' });
    // The other name's record is kept.
    expect(within(row('Tiny — English')).getByRole('button')).toHaveTextContent('43% — Cancel');

    await userEvent.click(within(row('Small — Multilingual')).getByRole('button'));
    expect(shell().callsTo('cancel_download')).toEqual([{ name: 'ggml-small' }]);
    expect(within(row('Small — Multilingual')).getByRole('button')).toHaveTextContent('0% — Cancel');
    act(() => shell().emit('model-download', progress('ggml-small', 5000, 0, { error: 'cancelled' })));
    expect(within(row('Small — Multilingual')).getByRole('button').textContent).toBe(' Download');

    shell().reply('list_models', CATALOGUE.map((m) => (m.name === 'ggml-tiny.en' ? { ...m, installed: true } : m)));
    act(() => shell().emit('model-download', progress('ggml-tiny.en', 1000, 1000, { done: true })));
    expect(within(row('Tiny — English')).getByRole('button').textContent).toBe(' Download');
    await waitFor(() => expect(row('Tiny — English').textContent).toContain(' Installed'));
  });

  it('shows " Installed" even while a report for it is in progress; percent is not capped', async () => {
    shell().reply('list_models', CATALOGUE);
    await renderView(<ModelsView />);
    act(() => shell().emit('model-download', progress('ggml-base.en', 10, 100)));
    expect(row('Base — English').textContent).toContain(' Installed');
    act(() => shell().emit('model-download', progress('ggml-tiny.en', 150, 100)));
    expect(within(row('Tiny — English')).getByRole('button')).toHaveTextContent('150% — Cancel');
  });

  it('shows a failed download as a notice ("cancelled" after a cancel)', async () => {
    shell().reply('list_models', CATALOGUE);
    shell().fail('download_model', 'cancelled');
    await renderView(<ModelsView />);
    await userEvent.click(within(row('Tiny — English')).getByRole('button', { name: 'Download' }));
    await waitFor(() => expect(notice()).toBe('cancelled'));
  });

  // The native side ends a failed download with an event carrying the reply's text, then replies.
  it.each([
    ['a full disk', 540, 'No space left on device (os error 28)'],
    ['a dropped connection', 250, 'error reading a body from connection'],
    ['a file that is no model', 1000, 'download failed: not a model file: bad magic'],
  ])('ends the row of a download failed by %s: its notice, then " Download"', async (_, bytes, error) => {
    shell().reply('list_models', CATALOGUE);
    const reply = shell().defer('download_model');
    await renderView(<ModelsView />);
    await userEvent.click(within(row('Tiny — English')).getByRole('button', { name: 'Download' }));
    act(() => shell().emit('model-download', progress('ggml-tiny.en', bytes, 1000)));
    expect(within(row('Tiny — English')).getByRole('button')).toHaveTextContent(`${bytes / 10}% — Cancel`);

    act(() => shell().emit('model-download', progress('ggml-tiny.en', bytes, 1000, { error })));
    await act(async () => reply.reject(error));
    expect(notice()).toBe(error);
    expect(within(row('Tiny — English')).getByRole('button').textContent).toBe(' Download');
    expect(within(row('Tiny — English')).queryByRole('progressbar')).toBeNull();
    expect(screen.queryByText(/Cancel/)).toBeNull();
  });

  it('deletes an installed model without asking and reloads; a failure shows nothing', async () => {
    shell().reply('list_models', CATALOGUE);
    shell().fail('delete_model', 'Permission denied');
    await renderView(<ModelsView />);
    await userEvent.click(within(row('Base — English')).getByRole('button', { name: 'Delete' }));
    expect(notice()).toBeNull();
    expect(row('Base — English').textContent).toContain(' Installed');
    shell().reply('delete_model', null);
    shell().reply('list_models', CATALOGUE.map((m) => ({ ...m, installed: false })));
    await userEvent.click(within(row('Base — English')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(within(row('Base — English')).getByRole('button').textContent).toBe(' Download'));
    expect(shell().callsTo('delete_model')).toEqual([{ name: 'ggml-base.en' }, { name: 'ggml-base.en' }]);
  });

  it('ends its subscription when it goes; a failed load is a notice and an empty panel', async () => {
    shell().fail('list_models', 'No such file or directory');
    const view = await renderView(<ModelsView />);
    expect(notice()).toBe('No such file or directory');
    expect(screen.queryByRole('button')).toBeNull();
    view.unmount();
    await waitFor(() => expect(shell().subscriptions('model-download')).toBe(0));
  });
});
