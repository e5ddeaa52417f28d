import { Mic } from 'lucide-react';
import { useEffect, useState } from 'react';
import { api, errorText } from '../api';
import { useAppStore } from '../store';
import type { InputDeviceInfo, Settings } from '../types';
import { CheckboxRow } from './CheckboxRow';
import { EngineTile } from './EngineTile';
import { HotkeyRecorder } from './HotkeyRecorder';
import { SelectField } from './SelectField';
import { SettingsSection } from './SettingsSection';

export const CLOUD_LANGUAGES = [
  { value: 'auto', label: 'Auto-detect' },
  { value: 'en', label: 'English' },
  { value: 'es', label: 'Spanish' },
  { value: 'fr', label: 'French' },
  { value: 'de', label: 'German' },
  { value: 'pt', label: 'Portuguese' },
  { value: 'zh', label: 'Chinese' },
  { value: 'ja', label: 'Japanese' },
  { value: 'hi', label: 'Hindi' },
  { value: 'ar', label: 'Arabic' },
  { value: 'ko', label: 'Korean' },
  { value: 'it', label: 'Italian' },
  { value: 'nl', label: 'Dutch' },
  { value: 'ru', label: 'Russian' },
] as const;

export function SettingsView() {
  const settings = useAppStore((s) => s.settings) as Settings;
  const setSettings = useAppStore((s) => s.setSettings);
  const showToast = useAppStore((s) => s.showToast);
  const [devices, setDevices] = useState<InputDeviceInfo[]>([]);
  const [level, setLevel] = useState<number | null>(null);

  useEffect(() => {
    api.listInputDevices().then(setDevices, () => {});
  }, []);

  // Every change sends the whole record; controls show only what the native side stored.
  const updateSetting = async (change: Partial<Settings>) => {
    const current = useAppStore.getState().settings as Settings;
    try {
      setSettings(await api.updateSettings({ ...current, ...change }));
    } catch (error) {
      showToast('error', errorText(error));
    }
  };

  const applyBinding = async (binding: string, mode: string, prefix: string) => {
    try {
      await api.setBinding(binding, mode);
      setSettings(await api.getSettings());
    } catch (error) {
      showToast('error', prefix + errorText(error));
    }
  };
  const changeBinding = (binding: string) => {
    const current = useAppStore.getState().settings as Settings;
    void applyBinding(binding, current.hotkeyMode, 'Hotkey not accepted: ');
  };
  const changeMode = (mode: string) => {
    const current = useAppStore.getState().settings as Settings;
    void applyBinding(current.hotkeyBinding, mode, '');
  };

  const testMicrophone = async () => {
    setLevel(null);
    try {
      setLevel(await api.testMicrophone(useAppStore.getState().settings?.inputDevice ?? null));
    } catch (error) {
      showToast('error', errorText(error));
    }
  };

  // A stored name that is not in the list shows "System default" until the user picks one.
  const deviceListed = devices.some((d) => d.name === settings.inputDevice);
  return (
    <div className="mx-auto max-w-3xl space-y-7 p-7">
      <h1 className="text-2xl font-semibold tracking-tight">Settings</h1>

      <SettingsSection title="Engine" description="Where speech is transcribed.">
        <div className="grid grid-cols-2 gap-2">
          <EngineTile
            active={settings.engine === 'local'}
            title="On-device"
            desc="Offline, private, English."
            onClick={() => updateSetting({ engine: 'local' })}
          />
          <EngineTile
            active={settings.engine === 'cloud'}
            title="Cloud"
            desc="99+ languages."
            onClick={() => updateSetting({ engine: 'cloud' })}
          />
        </div>
        {settings.engine === 'cloud' && (
          <div>
            <div className="text-[11px] uppercase tracking-wider text-text-low">Language</div>
            <SelectField
              aria-label="Language"
              value={settings.cloudLanguage}
              onChange={(e) => updateSetting({ cloudLanguage: e.target.value })}
              className="mt-1 w-full"
            >
              {CLOUD_LANGUAGES.map((l) => (
                <option key={l.value} value={l.value}>
                  {l.label}
                </option>
              ))}
            </SelectField>
          </div>
        )}
      </SettingsSection>

      <SettingsSection title="Hotkey" description="What triggers capture.">
        <div className="flex items-center gap-3">
          <HotkeyRecorder value={settings.hotkeyBinding} onChange={changeBinding} />
          <SelectField
            aria-label="Hotkey mode"
            value={settings.hotkeyMode}
            onChange={(e) => changeMode(e.target.value)}
          >
            <option value="ptt">Hold to talk</option>
            <option value="toggle">Toggle on / off</option>
          </SelectField>
        </div>
      </SettingsSection>

      <SettingsSection title="Microphone" description="Input device used for capture.">
        <div className="flex items-center gap-3">
          <SelectField
            aria-label="Microphone"
            value={deviceListed ? (settings.inputDevice ?? '') : ''}
            onChange={(e) => updateSetting({ inputDevice: e.target.value === '' ? null : e.target.value })}
            className="min-w-0 flex-1"
          >
            <option value="">System default</option>
            {devices.map((d, i) => (
              <option key={i} value={d.name}>
                {d.isDefault ? `${d.name} (default)` : d.name}
              </option>
            ))}
          </SelectField>
          <button
            type="button"
            onClick={testMicrophone}
            className="inline-flex h-9 items-center gap-2 rounded-md border border-line-base px-3 text-[13px] text-text-mid transition-colors hover:bg-bg-hover"
          >
            <Mic size={14} /> Test
          </button>
        </div>
        {level !== null && (
          <div className="h-1.5 overflow-hidden rounded-full bg-bg-base">
            <div
              role="meter"
              aria-label="Microphone level"
              aria-valuenow={level}
              className="h-full bg-accent transition-all"
              style={{ width: `${Math.min(100, level * 100)}%` }}
            />
          </div>
        )}
      </SettingsSection>

      <SettingsSection title="Behavior">
        <CheckboxRow
          label="Type results into the active app"
          desc="When off, results are only saved to history. You can copy them manually."
          checked={settings.autoInject}
          onChange={(checked) => updateSetting({ autoInject: checked })}
        />
        <CheckboxRow
          label="Play start / stop sounds"
          checked={settings.playSounds}
          onChange={(checked) => updateSetting({ playSounds: checked })}
        />
        <CheckboxRow
          label="Launch Talvora at login"
          checked={settings.launchAtLogin}
          onChange={(checked) => updateSetting({ launchAtLogin: checked })}
        />
      </SettingsSection>
    </div>
  );
}
