// The sign-in screen's two restore dialogs, loaded when the user first opens one.
import { LoginRestoreFile, type LoginRestoreProps } from './LoginRestoreFile';
import { LoginRestoreIpfs } from './LoginRestoreIpfs';
import './backup.css';

export default function LoginRestores({ which, ...props }: LoginRestoreProps & { which: 'file' | 'ipfs' }) {
  return which === 'file' ? <LoginRestoreFile {...props} /> : <LoginRestoreIpfs {...props} />;
}
