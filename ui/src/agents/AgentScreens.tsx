// The creation dialog, as the dashboard's pane opens it.
export { CreateVelmModal, type CreateVelmModalProps } from './create/CreateVelmModal';
