// The usual words people type when looking for a kind, in the three languages: "dentiste" finds
// "Rendez-vous". Searched together whatever the language shown, accents and case aside.

type Words = { fr: readonly string[]; en: readonly string[]; nl: readonly string[] }

export const KIND_WORDS: Readonly<Record<string, Words>> = {
  'rendez-vous': {
    fr: ['dentiste', 'médecin', 'docteur', 'généraliste', 'spécialiste', 'kiné', 'coiffeur', 'ophtalmo', 'pédiatre', 'vétérinaire', 'garage', 'banque', 'notaire', 'avocat', 'commune', 'réunion'],
    en: ['dentist', 'doctor', 'GP', 'physio', 'hairdresser', 'barber', 'optician', 'vet', 'appointment', 'meeting', 'bank', 'lawyer'],
    nl: ['tandarts', 'dokter', 'huisarts', 'kinesist', 'kapper', 'oogarts', 'dierenarts', 'afspraak', 'vergadering', 'bank', 'notaris', 'gemeente'],
  },
  evenement: {
    fr: ['fête', 'mariage', 'concert', 'spectacle', 'soirée', 'communion', 'baptême', 'sortie', 'fête de l’école'],
    en: ['party', 'wedding', 'concert', 'show', 'event', 'christening', 'school show'],
    nl: ['feest', 'huwelijk', 'trouw', 'concert', 'voorstelling', 'evenement', 'doop', 'schoolfeest'],
  },
  vacances: {
    fr: ['voyage', 'congé', 'séjour', 'stage', 'camp', 'week-end', 'hôtel'],
    en: ['holiday', 'vacation', 'trip', 'travel', 'stay', 'camp', 'hotel'],
    nl: ['vakantie', 'reis', 'verlof', 'kamp', 'verblijf', 'hotel'],
  },
  garde: {
    fr: ['garde alternée', 'semaine', 'enfants', 'papa', 'maman', 'coparent'],
    en: ['custody', 'co-parenting', 'children', 'kids', 'week'],
    nl: ['co-ouderschap', 'verblijfsregeling', 'kinderen', 'week'],
  },
  activite: {
    fr: ['sport', 'cours', 'entraînement', 'musique', 'danse', 'natation', 'foot', 'scouts', 'académie'],
    en: ['sport', 'class', 'lesson', 'training', 'music', 'dance', 'swimming', 'football', 'scouts'],
    nl: ['sport', 'les', 'training', 'muziek', 'dans', 'zwemmen', 'voetbal', 'scouts', 'academie'],
  },
  'entretien-auto': {
    fr: ['révision', 'vidange', 'garage', 'voiture', 'service', 'mécanicien'],
    en: ['car service', 'oil change', 'garage', 'car', 'mechanic'],
    nl: ['onderhoud', 'olie verversen', 'garage', 'auto', 'wagen', 'garagist'],
  },
  ct: {
    fr: ['contrôle', 'inspection', 'voiture', 'auto', 'carte grise'],
    en: ['MOT', 'inspection', 'roadworthiness', 'car test'],
    nl: ['keuring', 'autokeuring', 'technische keuring', 'auto'],
  },
  'assurance-auto': {
    fr: ['assurance', 'voiture', 'auto', 'RC', 'omnium'],
    en: ['car insurance', 'insurance', 'car'],
    nl: ['autoverzekering', 'verzekering', 'auto', 'omnium'],
  },
  leasing: {
    fr: ['location', 'voiture de société', 'renting'],
    en: ['lease', 'company car', 'rental'],
    nl: ['lease', 'bedrijfswagen', 'huur'],
  },
  pneus: {
    fr: ['pneu', 'roues', 'hiver', 'été', 'garage'],
    en: ['tyres', 'tires', 'winter tyres', 'wheels'],
    nl: ['banden', 'winterbanden', 'zomerbanden', 'wielen'],
  },
  eid: {
    fr: ['carte d’identité', 'identité', 'commune', 'papiers'],
    en: ['identity card', 'ID card', 'ID'],
    nl: ['identiteitskaart', 'ID-kaart', 'eID', 'gemeente'],
  },
  passeport: {
    fr: ['voyage', 'papiers', 'commune'],
    en: ['passport', 'travel'],
    nl: ['paspoort', 'reispas', 'reis'],
  },
  permis: {
    fr: ['permis', 'conduire', 'voiture'],
    en: ['driving licence', 'driver’s license', 'licence'],
    nl: ['rijbewijs'],
  },
  'chaudiere-gaz': {
    fr: ['chaudière', 'chauffage', 'gaz', 'chauffagiste', 'entretien'],
    en: ['boiler', 'heating', 'gas', 'service'],
    nl: ['ketel', 'verwarming', 'gas', 'onderhoud', 'cv'],
  },
  'chaudiere-mazout': {
    fr: ['chaudière', 'chauffage', 'mazout', 'fioul', 'chauffagiste', 'entretien'],
    en: ['boiler', 'heating', 'oil', 'heating oil', 'service'],
    nl: ['ketel', 'verwarming', 'stookolie', 'mazout', 'onderhoud'],
  },
  ramonage: {
    fr: ['cheminée', 'ramoneur', 'poêle', 'conduit'],
    en: ['chimney', 'chimney sweep', 'stove'],
    nl: ['schoorsteen', 'schouw', 'schoorsteenveger', 'kachel'],
  },
  'assurance-habitation': {
    fr: ['assurance', 'incendie', 'maison', 'logement', 'habitation'],
    en: ['home insurance', 'house insurance', 'fire insurance', 'insurance'],
    nl: ['woningverzekering', 'brandverzekering', 'verzekering', 'huis'],
  },
  detecteurs: {
    fr: ['détecteur', 'fumée', 'alarme', 'pile', 'incendie'],
    en: ['smoke alarm', 'smoke detector', 'battery', 'fire alarm'],
    nl: ['rookmelder', 'rookdetector', 'batterij', 'brandalarm'],
  },
  impots: {
    fr: ['impôts', 'déclaration', 'taxes', 'fisc', 'Tax-on-web', 'SPF Finances'],
    en: ['tax', 'tax return', 'taxes', 'Tax-on-web'],
    nl: ['belasting', 'belastingaangifte', 'aangifte', 'Tax-on-web'],
  },
  precompte: {
    fr: ['précompte', 'taxe foncière', 'maison', 'propriétaire'],
    en: ['property tax', 'withholding tax', 'house'],
    nl: ['onroerende voorheffing', 'grondbelasting', 'eigenaar'],
  },
  garantie: {
    fr: ['garantie', 'facture', 'appareil', 'électroménager', 'achat'],
    en: ['warranty', 'guarantee', 'receipt', 'appliance', 'purchase'],
    nl: ['garantie', 'factuur', 'toestel', 'huishoudtoestel', 'aankoop'],
  },
  abonnement: {
    fr: ['abonnement', 'résilier', 'streaming', 'salle de sport', 'magazine', 'téléphone'],
    en: ['subscription', 'cancel', 'streaming', 'gym', 'membership', 'magazine'],
    nl: ['abonnement', 'opzeggen', 'streaming', 'fitness', 'lidmaatschap', 'tijdschrift'],
  },
  energie: {
    fr: ['électricité', 'gaz', 'énergie', 'fournisseur', 'contrat'],
    en: ['electricity', 'gas', 'energy', 'supplier', 'contract'],
    nl: ['elektriciteit', 'stroom', 'gas', 'energie', 'leverancier', 'contract'],
  },
  transport: {
    fr: ['train', 'bus', 'tram', 'métro', 'SNCB', 'STIB', 'TEC', 'De Lijn', 'abonnement'],
    en: ['train', 'bus', 'tram', 'metro', 'season ticket', 'pass'],
    nl: ['trein', 'bus', 'tram', 'metro', 'NMBS', 'De Lijn', 'abonnement'],
  },
  mutuelle: {
    fr: ['mutuelle', 'hospitalisation', 'assurance santé', 'santé'],
    en: ['health insurance', 'hospital insurance', 'health'],
    nl: ['ziekenfonds', 'hospitalisatieverzekering', 'gezondheid'],
  },
  vaccin: {
    fr: ['vaccin', 'rappel', 'tétanos', 'grippe', 'piqûre', 'médecin'],
    en: ['vaccine', 'vaccination', 'booster', 'tetanus', 'flu jab'],
    nl: ['vaccin', 'vaccinatie', 'inenting', 'prik', 'tetanus', 'griep'],
  },
  anniversaire: {
    fr: ['anniversaire', 'fête', 'naissance', 'cadeau'],
    en: ['birthday', 'anniversary', 'present'],
    nl: ['verjaardag', 'jarig', 'cadeau'],
  },
  'vaccin-animal': {
    fr: ['chien', 'chat', 'vétérinaire', 'animal', 'rage'],
    en: ['dog', 'cat', 'vet', 'pet', 'rabies'],
    nl: ['hond', 'kat', 'dierenarts', 'huisdier', 'hondsdolheid'],
  },
  vermifuge: {
    fr: ['chien', 'chat', 'vétérinaire', 'animal', 'vers', 'puces'],
    en: ['dog', 'cat', 'vet', 'pet', 'worming', 'deworming', 'fleas'],
    nl: ['hond', 'kat', 'dierenarts', 'huisdier', 'ontworming', 'vlooien'],
  },
}

/** Accents dropped, apostrophes made one, lower case. */
export function foldWords(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[’‘]/g, "'").toLowerCase()
}

/** A kind's search words in the three languages, folded, on one line. */
export function kindWords(id: string): string {
  const w = KIND_WORDS[id]
  return w ? foldWords([...w.fr, ...w.en, ...w.nl].join(' ')) : ''
}
